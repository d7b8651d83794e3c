/*
 * Turns a 16-bit code into a name returned by value: three negative codes give fixed index names,
 * and any other, negative or not, is printed into f<n>.dat.
 */
#include "data_directory/data_file_name.h"

#include <cstdio>

namespace data_directory {

data_file_name_t data_file_name(std::int16_t code) {
  data_file_name_t name{};
  const char* index = code == master_code    ? "master"
                      : code == emaster_code ? "emaster"
                      : code == xmaster_code ? "xmaster"
                                             : nullptr;
  if (index) {
    std::snprintf(name.text, sizeof name.text, "%s", index);
  } else {
    std::snprintf(name.text, sizeof name.text, "f%d.dat", code);
  }
  return name;
}

}  // namespace data_directory
