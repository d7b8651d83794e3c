#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/host.h"

namespace platform {

// One host call on a file, as the memory host logs it.
struct io_t {
  enum op_t : char {
    open = 'o',
    create = 'c',  // create, and create_temp with the temporary name
    read = 'r',
    write = 'w',
    close = 'x',
    remove = 'd',
    place = 'm',  // put_in_place, with the final name
  };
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
  // read: a read_at of a price or index file fails (EIO) with the bytes it got so far; size:
  // a seek from the end fails (EIO).
  fault_t alloc, open, create, write, close, place, read, size;
};

// A host for tests: files are byte vectors in memory, every file call is logged, the console
// is captured, and faults are injected by countdown. exit copies the console to stderr and
// ends the process, so death tests can match the message.
class memory_host_t final : public host_t {
 public:
  memory_host_t() = default;
  ~memory_host_t() override;

  void add_file(const std::string& name, const std::string& bytes, bool read_only = false);
  // Makes name look size bytes long (at least its bytes): its end lies there, and the bytes
  // past what it holds read as zeros. For files larger than a test could hold.
  void set_apparent_size(const std::string& name, std::int64_t size);
  // After reads more reads of name (1: the next one), another program cuts it to size bytes.
  void shrink_after(const std::string& name, int reads, std::size_t size) {
    files[name].shrink_countdown = reads;
    files[name].shrink_to = size;
  }
  // Makes name stand for a directory: it cannot be opened, written or replaced.
  void add_directory(const std::string& name) { directories.insert(name); }
  bool is_directory(const std::string& name) const { return directories.count(name) != 0; }
  bool exists(const std::string& name) const { return files.count(name) != 0; }
  // The temporary files that are not yet put in place or removed.
  std::vector<std::string> temporaries() const;
  std::string contents(const std::string& name) const;

  const std::vector<io_t>& log() const { return calls; }
  void clear_log() { calls.clear(); }
  std::vector<span_t> reads(const std::string& name = "") const;
  std::vector<span_t> writes(const std::string& name = "") const;
  int opens(const std::string& name) const;  // open calls, failed ones included
  // Write calls that reached name since it was added, whether or not the log is kept.
  int write_calls(const std::string& name) const;
  // The log costs time where millions of calls are made (fuzzing): it can be turned off.
  void set_logging(bool on) { logging = on; }

  // What reached the standard output and the standard error, and the sizes of the writes
  // to the standard output.
  const std::string& out_text() const { return printed[0]; }
  const std::string& err_text() const { return printed[1]; }
  const std::vector<std::size_t>& out_blocks() const { return out_chunks; }
  void set_terminal(bool t) { terminal = t; }
  // Makes the converter name its files by Windows' rules, as on a Windows host.
  void set_windows_names(bool on) { windows = on; }
  bool windows_names() override { return windows; }
  bool unicode_names() override { return windows; }
  bool names_ignore_case() override { return false; }
  unsigned processors() override { return 1; }

  // Bytes the files may grow by, in all; a write beyond transfers what fits. -1: unlimited.
  void set_free_space(std::int64_t bytes) { free_space = bytes; }

  int allocations() const { return static_cast<int>(alloc_sizes.size()); }
  // The size of each allocation asked for, in order, failed ones included.
  const std::vector<std::size_t>& allocation_sizes() const { return alloc_sizes; }
  std::size_t live_allocations() const { return live.size(); }

  faults_t faults;

  std::int16_t open(const char* name, std::int16_t access) override;
  std::int16_t create(const char* name) override;
  std::int32_t seek(std::int16_t h, std::int32_t off, from where) override;
  std::uint16_t read(std::int16_t h, void* buf, std::uint16_t n) override;
  std::uint16_t write(std::int16_t h, const void* buf, std::uint16_t n) override;
  std::size_t write_block(std::int16_t h, const void* buf, std::size_t n) override;
  std::uint16_t read_at(std::int16_t h, std::int32_t off, void* buf, std::uint16_t n,
                        error_t& why) override;
  std::uint16_t write_at(std::int16_t h, std::int32_t off, const void* buf,
                         std::uint16_t n) override;
  bool close(std::int16_t h) override;
  bool remove(const char* name) override;
  output_target_t check_output(const char* name) override;
  std::int16_t create_temp(const char* name, char* temp, std::size_t cap) override;
  bool put_in_place(const char* temp, const char* name, bool keep_existing,
                    const char* source) override;
  bool make_directories(const char* path) override;
  error_t last_error() override { return latest_error; }
  void error_text(error_t e, char* out, std::size_t cap) override;
  bool transient(error_t e) override { return e == EINTR; }
  bool out_of_handles(error_t e) override { return e == EMFILE; }
  bool modified_time(const char* name, std::int64_t& time) override;
  // Every file made or written is changed later than every one before; this sets the time.
  void set_modified(const std::string& name, std::int64_t time) { files[name].modified = time; }
  bool preallocate(std::int16_t h, std::int64_t size) override;
  bool trim(std::int16_t h, std::int64_t size) override;
  // Whether preallocate sets room aside (it does unless told not to), and the sizes asked.
  bool can_preallocate = true;
  std::vector<std::int64_t> preallocated;
  bool list_dir(const char* dir, name_visitor_t visit, void* context) override;
  int listings = 0;  // list_dir calls
  void* allocate(std::size_t n) override;
  void release(void* p) override;
  console_t& console() override { return con; }
  bool console_write(console_stream_t s, const char* bytes, std::size_t n) override;
  // Makes every later write to the standard output fail, as to a full disk.
  void fail_console() { console_fails = true; }
  bool console_is_terminal(console_stream_t) override { return terminal; }
  [[noreturn]] void exit(int status) override;

 private:
  struct file_t {
    std::string bytes;
    bool read_only = false;
    int writes = 0;
    std::int64_t apparent_size = 0;
    std::int64_t modified = 0;
    int shrink_countdown = 0;  // see shrink_after
    std::size_t shrink_to = 0;
    std::int64_t size() const {
      const auto n = static_cast<std::int64_t>(bytes.size());
      return apparent_size > n ? apparent_size : n;
    }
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
  std::size_t do_write(handle_t& hd, std::int64_t pos, const void* buf, std::size_t n);

  std::map<std::string, file_t, std::less<>> files;
  std::set<std::string, std::less<>> directories;
  std::set<std::string, std::less<>> temps;
  int temp_counter = 0;
  std::int64_t clock = 0;  // the time of the latest change
  error_t latest_error = 0;
  std::vector<handle_t> handles;
  std::vector<io_t> calls;
  std::string printed[2];
  std::vector<std::size_t> out_chunks;
  std::set<void*> live;
  std::vector<std::size_t> alloc_sizes;
  std::int64_t free_space = -1;
  bool terminal = false;
  bool logging = true;
  bool windows = false;
  bool console_fails = false;
  console_t con{*this};
};

}  // namespace platform
