#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace platform {

// One host call on a file, as the memory host logs it.
struct io_t {
  enum op_t : char { open = 'o', create = 'c', read = 'r', write = 'w', close = 'x', remove = 'd' };
  op_t op;
  std::string name;
  std::int32_t offset;  // position of a read or write; the access code of an open
  std::int32_t count;   // bytes asked for
  bool operator==(const io_t&) const = default;
};

// Where and how much one read or write asked for.
struct span_t {
  std::int32_t offset;
  std::int32_t count;
  bool operator==(const span_t&) const = default;
};
std::ostream& operator<<(std::ostream& os, const span_t& s);
std::ostream& operator<<(std::ostream& os, const io_t& io);

// Fails the countdown-th call (1 = the next one); with persistent, every call from then on.
struct fault_t {
  int countdown = 0;
  bool persistent = false;
  int calls = 0;
  bool fires();
};

struct faults_t {
  fault_t alloc, open, create, write, close;
};

// A host for tests: files are byte vectors in memory, every file call is logged, the console
// is captured, and faults are injected by countdown. exit copies the console to stderr and
// ends the process, so death tests can match the message.
class memory_host_t final : public host_t {
 public:
  memory_host_t() = default;
  ~memory_host_t() override;

  void add_file(const std::string& name, const std::string& bytes, bool read_only = false);
  void set_read_only(const std::string& name, bool read_only = true);
  bool exists(const std::string& name) const { return files.count(name) != 0; }
  std::string contents(const std::string& name) const;
  std::vector<std::string> file_names() const;

  const std::vector<io_t>& log() const { return calls; }
  void clear_log() { calls.clear(); }
  std::vector<span_t> reads(const std::string& name = "") const;
  std::vector<span_t> writes(const std::string& name = "") const;
  int opens(const std::string& name) const;  // open calls, failed ones included
  // Write calls that reached name since it was added, whether or not the log is kept.
  int write_calls(const std::string& name) const;
  // The log costs time where millions of calls are made (fuzzing): it can be turned off.
  void set_logging(bool on) { logging = on; }

  const std::string& console() const { return console_text; }
  const std::vector<std::size_t>& console_blocks() const { return console_chunks; }
  void set_terminal(bool t) { terminal = t; }
  // Makes the converter name its files by Windows' rules, as on a Windows host.
  void set_windows_names(bool on) { windows = on; }
  bool windows_names() override { return windows; }

  // Bytes the files may grow by, in all; a write beyond transfers what fits. -1: unlimited.
  void set_free_space(std::int64_t bytes) { free_space = bytes; }

  int allocations() const { return alloc_calls; }
  std::size_t live_allocations() const { return live.size(); }

  faults_t faults;

  std::int16_t open(const char* name, std::int16_t access) override;
  std::int16_t create(const char* name) override;
  std::int32_t seek(std::int16_t h, std::int32_t off, from where) override;
  std::uint16_t read(std::int16_t h, void* buf, std::uint16_t n) override;
  std::uint16_t write(std::int16_t h, const void* buf, std::uint16_t n) override;
  std::uint16_t read_at(std::int16_t h, std::int32_t off, void* buf, std::uint16_t n) override;
  std::uint16_t write_at(std::int16_t h, std::int32_t off, const void* buf,
                         std::uint16_t n) override;
  bool close(std::int16_t h) override;
  bool remove(const char* name) override;
  bool find_nocase(const char* name, char* out, std::size_t cap) override;
  void* allocate(std::size_t n) override;
  void release(void* p) override;
  void console_write(const char* bytes, std::size_t n) override;
  bool console_is_terminal() override { return terminal; }
  [[noreturn]] void exit(int status) override;

 private:
  struct file_t {
    std::string bytes;
    bool read_only = false;
    int writes = 0;
  };
  void note(io_t::op_t op, std::string_view name, std::int64_t offset, std::int32_t count);
  struct handle_t {
    std::string name;
    std::int64_t pos = 0;
    std::int16_t access = 0;
    bool in_use = false;
  };
  handle_t* lookup(std::int16_t h);
  std::int16_t new_handle(const std::string& name, std::int16_t access);
  std::uint16_t do_read(handle_t& hd, std::int64_t pos, void* buf, std::uint16_t n);
  std::uint16_t do_write(handle_t& hd, std::int64_t pos, const void* buf, std::uint16_t n);

  std::map<std::string, file_t, std::less<>> files;
  std::vector<handle_t> handles;
  std::vector<io_t> calls;
  std::string console_text;
  std::vector<std::size_t> console_chunks;
  std::set<void*> live;
  std::int64_t free_space = -1;
  int alloc_calls = 0;
  bool terminal = false;
  bool logging = true;
  bool windows = false;
};

}  // namespace platform
