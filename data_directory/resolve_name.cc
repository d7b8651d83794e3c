#include "data_directory/resolve_name.h"

#include <cstring>

#include "data_directory/ascii.h"

namespace data_directory {
namespace {

constexpr std::size_t longest_name = 255;

struct search_t {
  const char* wanted;
  bool exact = false;
  bool found = false;
  char best[longest_name + 1] = {};
};

void consider(void* context, const char* name) {
  auto& s = *static_cast<search_t*>(context);
  if (std::strcmp(name, s.wanted) == 0) s.exact = true;
  if (!ascii_equal_nocase(name, s.wanted) || std::strlen(name) > longest_name) return;
  if (!s.found || std::strcmp(name, s.best) < 0) {
    std::strcpy(s.best, name);  // NOLINT(clang-analyzer-security.insecureAPI.strcpy): fits
    s.found = true;
  }
}

}  // namespace

bool resolve_name(platform::host_t& host, const char* name, char* out, std::size_t cap) {
  const std::size_t len = std::strlen(name);
  if (len + 1 > cap) return false;
  std::memcpy(out, name, len + 1);
  const char* slash = std::strrchr(name, '/');
  const std::size_t dir_len = slash ? static_cast<std::size_t>(slash - name) + 1 : 0;
  if (host.names_ignore_case() || name[dir_len] == 0 || dir_len > longest_name) return true;

  char dir[longest_name + 1];
  std::memcpy(dir, name, dir_len);
  dir[dir_len] = 0;
  search_t search{name + dir_len};
  if (!host.list_dir(dir, consider, &search) || search.exact || !search.found) return true;
  const std::size_t best_len = std::strlen(search.best);
  if (dir_len + best_len + 1 > cap) return false;
  std::memcpy(out + dir_len, search.best, best_len + 1);
  return true;
}

}  // namespace data_directory
