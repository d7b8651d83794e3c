#pragma once

#include <cstddef>

#include "platform/host.h"

namespace data_directory {

// The name under which a file of a data directory is found. Copies made from DOS media keep
// the names in whatever letter case the copy gave them (MASTER, F1.DAT): when no file has
// exactly this name but one in the same directory matches it without regard to ASCII case,
// that file's name (with the same directory part) is written to out, NUL-terminated; of
// several matches the first in byte order wins, so the choice does not depend on the order in
// which the directory lists them. Otherwise, and on hosts whose names ignore case, out gets
// the name as it stands. false only when the result would not fit in cap bytes.
bool resolve_name(platform::host_t& host, const char* name, char* out, std::size_t cap);

// resolve_name for many names of one run: a directory is listed at most once, at the first
// name in it that is not there, and its names are kept (in the host's memory) for the names
// after it. The listing is the directory as it stood then; where memory runs out, each such
// name lists the directory again, as resolve_name does.
class name_finder_t {
 public:
  explicit name_finder_t(platform::host_t& h) : host(h) {}
  ~name_finder_t();
  name_finder_t(const name_finder_t&) = delete;
  name_finder_t& operator=(const name_finder_t&) = delete;

  bool resolve(const char* name, char* out, std::size_t cap);

 private:
  static void keep(void* finder, const char* name);
  platform::host_t& host;
  char dir[256] = {};
  bool listed = false;    // dir's names are in names
  bool complete = true;   // every one of them (memory did not run out)
  char* names = nullptr;  // NUL-terminated, one after the other
  std::size_t used = 0;
  std::size_t capacity = 0;
};

// dir and name joined with one '/' ("data" and "data/" both give "data/NAME", "" gives NAME),
// NUL-terminated in out of cap bytes; false, with the path cut short, when it does not fit.
bool join_path(const char* dir, const char* name, char* out, std::size_t cap);

}  // namespace data_directory
