#include "data_directory/data_file_name.h"

#include <cstdio>

namespace data_directory {

const char* data_file_name(const char* prefix, std::int16_t code, std::int16_t ext) {
#ifdef DAT2CSV_DOS
  static char name[256];
#else
  // One per thread: the reading library's objects may be used from several threads at once.
  thread_local char name[256];
#endif
  const char* index = code == master_code    ? "master"
                      : code == emaster_code ? "emaster"
                      : code == xmaster_code ? "xmaster"
                                             : nullptr;
  if (index) {
    if (ext == 0) {
      std::snprintf(name, sizeof name, "%s%s", prefix, index);
    } else {
      std::snprintf(name, sizeof name, "%s%s.%d", prefix, index, ext);
    }
  } else if (ext == 0) {
    std::snprintf(name, sizeof name, "%sf%d.dat", prefix, code);
  } else {
    std::snprintf(name, sizeof name, "%sf%d.%d", prefix, code, ext);
  }
  return name;
}

}  // namespace data_directory
