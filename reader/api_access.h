#pragma once

// The library's objects on a host of the caller's choosing (the tests' memory host): not part
// of the installed interface.

#include "dat2csv/reader.h"
#include "platform/host.h"

namespace dat2csv {

struct access {
  static directory make_directory(platform::host_t& host);
};

}  // namespace dat2csv
