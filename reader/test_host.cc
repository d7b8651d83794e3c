#include "reader/test_host.h"

#include "reader/library_host.h"

namespace reader {
namespace {

// One per thread, so that tests of separate threads each keep their own.
thread_local platform::host_t* chosen = nullptr;

}  // namespace

#if defined(_WIN32)
platform::host_t& library_host() { return chosen ? *chosen : platform::default_host(); }
#else
platform::host_t& library_host() { return chosen ? *chosen : platform::read_only_host(); }
#endif

use_host_t::use_host_t(platform::host_t& host) : before(chosen) { chosen = &host; }
use_host_t::~use_host_t() { chosen = before; }

}  // namespace reader
