#pragma once

// The host the library's directories are made on: the program's own (library_host.cc), or in
// the tests' builds of the library one of their choosing (test_host.cc), linked in its place.

#include "platform/host.h"

namespace reader {

platform::host_t& library_host();

}  // namespace reader
