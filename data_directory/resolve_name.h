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

// dir and name joined with one '/' ("data" and "data/" both give "data/NAME", "" gives NAME),
// NUL-terminated in out of cap bytes; false, with the path cut short, when it does not fit.
bool join_path(const char* dir, const char* name, char* out, std::size_t cap);

}  // namespace data_directory
