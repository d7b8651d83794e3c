/*
 * Gives the library a read-only host, or on Windows the default one.
 */
#include "reader/library_host.h"

namespace reader {

#if defined(_WIN32)
platform::host_t& library_host() { return platform::default_host(); }
#else
platform::host_t& library_host() { return platform::read_only_host(); }
#endif

}  // namespace reader
