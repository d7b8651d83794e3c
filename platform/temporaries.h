#pragma once

// The temporary CSV files of a run that are not yet put in place, kept so that an interrupt
// can remove them: the POSIX and Windows hosts' one registry, over their own name type.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Fixed slots, so that removing the files needs nothing but the system's delete call, each
// claimed and freed by a lock-free atomic flag: safe from any thread, and remove_all and
// end_run from a signal handler. remove_file(name, dir) deletes one file; dir is the host's
// handle of the directory it was made in (-1 for none), given with the name.
template <typename Char, std::size_t Capacity, void (*remove_file)(const Char*, int)>
class temporaries_t {
 public:
  static constexpr int slots = 64;

  // false when the name is too long or every slot is taken.
  bool add(const Char* name, int dir = -1) {
    const std::size_t len = traits::length(name);
    if (len >= Capacity) return false;
    for (int i = 0; i < slots; ++i) {
      int expected = 0;
      if (state[i].compare_exchange_strong(expected, claiming)) {
        traits::copy(names[i], name, len + 1);
        dirs[i] = dir;
        state[i].store(live);
        return true;
      }
    }
    return false;
  }

  // The directory handle name was listed with; false when it is not listed.
  bool find(const Char* name, int& dir) const {
    const std::size_t len = traits::length(name);
    if (len >= Capacity) return false;
    for (int i = 0; i < slots; ++i) {
      if (state[i].load() == live && traits::compare(names[i], name, len + 1) == 0) {
        dir = dirs[i];
        return true;
      }
    }
    return false;
  }

  void drop(const Char* name) {
    const std::size_t len = traits::length(name);
    if (len >= Capacity) return;  // never listed
    for (int i = 0; i < slots; ++i) {
      if (state[i].load() == live && traits::compare(names[i], name, len + 1) == 0) {
        state[i].store(0);
        return;
      }
    }
  }

  void remove_all() {
    for (int i = 0; i < slots; ++i)
      if (state[i].load() == live) remove_file(names[i], dirs[i]);
  }

  // A temporary file is made and listed in one step, make(), that the end of the run waits
  // for; once the run is ending no step begins, and refused stands for its result.
  template <typename Make, typename Result>
  Result step(Make make, Result refused) {
    creating.fetch_add(1);
    const Result made = ending.load() ? refused : make();
    creating.fetch_sub(1);
    return made;
  }

  // Whether end_run has begun.
  [[nodiscard]] bool ending_run() const { return ending.load(); }

  // For the interrupt handler, on whatever thread it runs: no step begins from now on, the
  // one under way ends, and every listed file is removed.
  void end_run() {
    ending.store(true);
    while (creating.load() != 0) {
    }
    remove_all();
  }

 private:
  using traits = std::char_traits<Char>;
  static constexpr int claiming = 1;
  static constexpr int live = 2;
  static_assert(std::atomic<int>::is_always_lock_free);
  static_assert(std::atomic<bool>::is_always_lock_free);

  std::atomic<int> state[slots] = {};
  Char names[slots][Capacity] = {};
  int dirs[slots] = {};
  std::atomic<int> creating{0};
  std::atomic<bool> ending{false};
};

// The name of a temporary file in the directory dir (its first dir_len bytes, with their
// separator): ".dat2csv-" and 12 letters and digits of random, 60 of its bits, then ".tmp".
// Random, so that no other user of a shared directory can plant a name first. false when it
// does not fit in cap bytes.
inline bool temp_name(char* out, std::size_t cap, const char* dir, std::size_t dir_len,
                      std::uint64_t random) {
  constexpr char digits[] = "0123456789abcdefghijklmnopqrstuv";
  constexpr char prefix[] = ".dat2csv-";
  constexpr char suffix[] = ".tmp";
  const std::size_t need = dir_len + (sizeof prefix - 1) + 12 + sizeof suffix;
  if (need > cap) return false;
  char* at = out;
  for (std::size_t i = 0; i < dir_len; ++i) *at++ = dir[i];
  for (const char* c = prefix; *c; ++c) *at++ = *c;
  for (int i = 0; i < 12; ++i) {
    *at++ = digits[random & 31];
    random >>= 5;
  }
  for (const char* c = suffix; *c; ++c) *at++ = *c;
  *at = 0;
  return true;
}

}  // namespace platform
