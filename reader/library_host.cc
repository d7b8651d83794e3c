#include "reader/library_host.h"

namespace reader {

platform::host_t& library_host() { return platform::default_host(); }

}  // namespace reader
