/*
 * Finds the stored spelling of a file name whose letter case may differ, and joins directory and
 * file names. A lookup first copies the name to the output, then asks the host for the exact name,
 * and only if that is free weighs the directory's names, from the kept listing or a new one. A
 * match replaces just the part after the last slash.
 */
#include "data_directory/resolve_name.h"

#include <cstring>

#include "data_directory/ascii.h"

namespace data_directory {
namespace {

// Tied to the 256 bytes of the finder's dir: a longer directory part must not reach the copy into
// it.
constexpr std::size_t longest_name = 255;

struct search_t {
  const char* wanted;
  bool exact = false;
  bool found = false;
  char best[longest_name + 1] = {};
};

// Keeps the least match by strcmp, so MASTER beats Master whichever is listed first.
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
  name_finder_t finder(host);
  return finder.resolve(name, out, cap);
}

// The names came from this host's allocate, so the host must outlive the finder.
name_finder_t::~name_finder_t() { host.release(names); }

// The listing keeps every name (while memory lasts) and weighs each for the name wanted.
struct listing_t {
  name_finder_t* finder;
  search_t* search;
};

// Weighs the name before storing it, so the current search still sees the whole listing after
// memory runs out.
void name_finder_t::keep(void* context, const char* name) {
  auto& l = *static_cast<listing_t*>(context);
  consider(l.search, name);
  name_finder_t& f = *l.finder;
  if (!f.complete) return;
  const std::size_t n = std::strlen(name) + 1;
  if (f.used + n > f.capacity) {
    // Adding n makes the new size enough for any name: a first name of 7 bytes with its NUL gives
    // 4103.
    const std::size_t grown = (f.capacity ? 2 * f.capacity : 4096) + n;
    auto* bigger = static_cast<char*>(f.host.allocate(grown));
    if (!bigger) {
      f.complete = false;
      return;
    }
    if (f.used) std::memcpy(bigger, f.names, f.used);
    f.host.release(f.names);
    f.names = bigger;
    f.capacity = grown;
  }
  std::memcpy(f.names + f.used, name, n);
  f.used += n;
}

bool name_finder_t::resolve(const char* name, char* out, std::size_t cap) {
  const std::size_t len = std::strlen(name);
  if (len + 1 > cap) return false;
  std::memcpy(out, name, len + 1);
  const char* slash = std::strrchr(name, '/');
  const std::size_t dir_len = slash ? static_cast<std::size_t>(slash - name) + 1 : 0;
  if (host.names_ignore_case() || name[dir_len] == 0 || dir_len > longest_name) return true;
  // The exact name first: the directory is listed only for a name that is not there.
  if (host.check_output(name) != platform::output_target_t::free) return true;

  search_t search{name + dir_len};
  // The NUL test makes the match whole; without it a kept "data/sub/" would serve for "data/".
  if (listed && std::strncmp(dir, name, dir_len) == 0 && dir[dir_len] == 0) {
    for (std::size_t at = 0; at < used; at += std::strlen(names + at) + 1)
      consider(&search, names + at);
  } else {
    std::memcpy(dir, name, dir_len);
    dir[dir_len] = 0;
    // Empties the list but keeps its buffer for reuse.
    used = 0;
    complete = true;
    listing_t listing{this, &search};
    const bool read = host.list_dir(dir, keep, &listing);
    // Kept only when every name was: else the next name lists the directory again.
    listed = read && complete;
    if (!listed) used = 0;
    if (!read) return true;
  }
  if (search.exact || !search.found) return true;
  const std::size_t best_len = std::strlen(search.best);
  if (dir_len + best_len + 1 > cap) return false;
  std::memcpy(out + dir_len, search.best, best_len + 1);
  return true;
}

bool join_path(const char* dir, const char* name, char* out, std::size_t cap) {
  if (cap == 0) return false;
  const std::size_t n = std::strlen(dir);
  // An empty dir gets no separator, which would turn the name into a path from the root.
  const std::size_t separator = n > 0 && dir[n - 1] != '/' && dir[n - 1] != '\\' ? 1 : 0;
  const std::size_t m = std::strlen(name);
  std::size_t at = 0;
  const auto put = [&](const char* bytes, std::size_t count) {
    // One byte stays reserved for the NUL, so at never passes cap - 1 and the subtraction cannot
    // wrap.
    const std::size_t room = cap - 1 - at;
    const std::size_t taken = count < room ? count : room;
    std::memcpy(out + at, bytes, taken);
    at += taken;
  };
  put(dir, n);
  put("/", separator);
  put(name, m);
  out[at] = 0;
  return n + separator + m < cap;
}

}  // namespace data_directory
