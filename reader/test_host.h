#pragma once

// For the tests' build of the library: the directories made while a use_host_t lives are made
// on its host (a memory host), the others on the program's own.

#include "platform/host.h"

namespace reader {

class use_host_t {
 public:
  explicit use_host_t(platform::host_t& host);
  ~use_host_t();
  use_host_t(const use_host_t&) = delete;
  use_host_t& operator=(const use_host_t&) = delete;

 private:
  platform::host_t* before;
};

}  // namespace reader
