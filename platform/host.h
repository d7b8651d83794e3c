#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class console_t;

// Room for the longest path names on this host take, NUL included: DOS paths are short.
#if defined(DAT2CSV_DOS)
inline constexpr std::size_t path_capacity = 128;
#else
inline constexpr std::size_t path_capacity = 4096;
#endif

enum class from : std::uint8_t { start, end };

// The two console streams: the standard output and the standard error.
enum class console_stream_t : std::uint8_t { out, err };

// A reason the host gives for a failure (errno on a POSIX host); 0 when there is none. Only the
// host can put it in words (error_text).
using error_t = int;
// The reason of a host's own, apart from every errno value: a FIFO, a device or a socket stands
// where a data file was to be opened (error_text: "not a regular file").
constexpr error_t not_regular_file = -1000;

// What stands at a name where an output file is to be placed; a link is not followed.
enum class output_target_t : std::uint8_t {
  free,          // nothing
  replaceable,   // a regular file the user may write, a link, a FIFO, a device node, ...
  directory,     // never replaced
  not_writable,  // a regular file the user may not write: reported, not replaced
};

// Called by list_dir with each name a directory holds ("." and ".." left out); context is the
// caller's. The name is valid for the call only.
using name_visitor_t = void (*)(void* context, const char* name);

// The host's services: file handles, directories, memory, the console and the end of the
// program. One instance serves a whole run and is passed by reference. Handles are binary: no
// byte is translated on the way to or from a file.
class host_t {
 public:
  host_t() = default;
  virtual ~host_t() = default;
  host_t(const host_t&) = delete;
  host_t& operator=(const host_t&) = delete;

  // Opens an existing regular file. access: 0 read only, 1 write only, 2 read and write.
  // Gives a handle, or -1 for a missing file, a file that may not be opened with that access
  // (a read-only file opened for writing) or any other failure.
  virtual std::int16_t open(const char* name, std::int16_t access) = 0;
  // Opens for reading and writing, creating the file (readable and writable) or truncating
  // it to length 0. -1: failed.
  virtual std::int16_t create(const char* name) = 0;
  // Gives the new position, from the start of the file; from::end with offset 0 gives the
  // size. A position that does not fit in 31 bits is given as INT32_MAX; -1: failed.
  virtual std::int32_t seek(std::int16_t h, std::int32_t off, from where) = 0;
  // Transfer up to n bytes at the current position; give the count transferred (0 on failure).
  virtual std::uint16_t read(std::int16_t h, void* buf, std::uint16_t n) = 0;
  virtual std::uint16_t write(std::int16_t h, const void* buf, std::uint16_t n) = 0;
  // The same for a block of any size, as the text streams write theirs; the count written.
  virtual std::size_t write_block(std::int16_t h, const void* buf, std::size_t n) = 0;
  // As seek to off from the start, then read or write; a negative offset transfers nothing.
  // The position afterwards is unspecified. read_at tells a failed read from the end of the
  // file: why is the system's reason when the read (or its seek) failed, 0 when it read all
  // it was asked or stopped at the end of the file.
  virtual std::uint16_t read_at(std::int16_t h, std::int32_t off, void* buf, std::uint16_t n,
                                error_t& why) = 0;
  virtual std::uint16_t write_at(std::int16_t h, std::int32_t off, const void* buf,
                                 std::uint16_t n) = 0;
  // read_at for a block of any size, as the records read ahead of the rows are read: the count
  // read, why as read_at's. A host that reads more at once than read_at takes overrides it;
  // this one reads in read_at's pieces (as much as it takes, in whole pages).
  virtual std::size_t read_block_at(std::int16_t h, std::int32_t off, void* buf, std::size_t n,
                                    error_t& why) {
    constexpr std::size_t piece_most = 61440;
    why = 0;
    std::size_t got = 0;
    while (got < n) {
      const std::size_t piece = n - got < piece_most ? n - got : piece_most;
      const auto at = static_cast<std::int64_t>(off) + static_cast<std::int64_t>(got);
      if (at > INT32_MAX) break;
      const std::uint16_t k =
          read_at(h, static_cast<std::int32_t>(at), static_cast<char*>(buf) + got,
                  static_cast<std::uint16_t>(piece), why);
      got += k;
      if (k != piece) break;
    }
    return got;
  }
  // false when the host reports that written data may not have reached the file.
  virtual bool close(std::int16_t h) = 0;
  // Sets aside room on the disk for the file h, written in order, to grow to size bytes from
  // where its next write goes, which makes it that long, the bytes not yet written reading as
  // zeros; its writer then cuts it to what it wrote with trim, where it wrote less. false, with the
  // file as it was, where the host or its file system cannot (then writing goes on as without it):
  // room set aside is only ever a saving of time.
  virtual bool preallocate(std::int16_t h, std::int64_t size) {
    (void)h;
    (void)size;
    return false;
  }
  // Cuts the file h to size bytes; false: failed.
  virtual bool trim(std::int16_t h, std::int64_t size) {
    (void)h;
    (void)size;
    return false;
  }
  // Removes a file (a temporary file from create_temp too). false: failed.
  virtual bool remove(const char* name) = 0;

  // Output files are written whole under a temporary name, then put in place: a name only
  // ever holds a complete file, and what stood there is replaced, never opened.
  virtual output_target_t check_output(const char* name) = 0;
  // Creates a new, empty regular file beside name (in its directory), exclusively and never
  // through a link, writes its name to temp (cap bytes, NUL-terminated) and gives a handle
  // open for reading and writing; -1: failed. Until put_in_place or remove takes it, the host
  // removes it when the program is interrupted (INT, TERM, HUP) or ends.
  virtual std::int16_t create_temp(const char* name, char* temp, std::size_t cap) = 0;
  // Renames the closed temporary file to name, replacing what stands there; with
  // keep_existing it fails instead when anything stands at name. false: failed, and the
  // temporary file is still there for the caller to remove. Where files have access rights
  // the host can set, the file takes those of the regular file it replaces (its permission
  // bits and group, and for a process that may set it its owner, when that owner may read
  // source), and group and others lose the read access they lack on source, the input it was
  // made from (nullptr: none): an output is never more readable than its input.
  virtual bool put_in_place(const char* temp, const char* name, bool keep_existing,
                            const char* source) = 0;
  // Makes the directory path and any of its parents that are missing. false: failed (a part
  // that exists but is not a directory fails too).
  virtual bool make_directories(const char* path) = 0;
  // The reason for the latest failure of this thread's calls, and its words.
  virtual error_t last_error() = 0;
  virtual void error_text(error_t e, char* out, std::size_t cap) = 0;
  // Whether a failure for this reason may pass when the call is made again: an interrupted
  // call, a file another program holds for a moment. A missing file never passes.
  virtual bool transient(error_t e) = 0;
  // When the file name was last changed, in the host's own units (comparable between files of
  // one host only); false when it cannot be told.
  virtual bool modified_time(const char* name, std::int64_t& time) = 0;

  // Calls visit with every name in the directory dir ("" for the current one); false when
  // the directory cannot be read.
  virtual bool list_dir(const char* dir, name_visitor_t visit, void* context) = 0;
  // true where the file system ignores letter case in names, so no lookup by case is needed.
  virtual bool names_ignore_case() = 0;
  // true where file names follow Windows' rules: some bytes may not stand in a name, and the
  // device names (CON, NUL, COM1, ...) name devices in every folder.
  virtual bool windows_names() = 0;
  // true where the host takes names in UTF-8 (and names files in Unicode); elsewhere names are
  // bytes as they stand.
  virtual bool unicode_names() = 0;

  // How many processors this process may run on (its affinity mask, where the system has
  // one); at least 1.
  virtual unsigned processors() = 0;

  virtual void* allocate(std::size_t n) = 0;  // nullptr when memory runs out
  virtual void release(void* p) = 0;

  // The console of this run, owned by the host.
  virtual console_t& console() = 0;
  // Writes bytes to a console stream as they are (the console's text streams translate);
  // false when they could not all be written (a full disk, a closed pipe).
  virtual bool console_write(console_stream_t s, const char* bytes, std::size_t n) = 0;
  virtual bool console_is_terminal(console_stream_t s) = 0;
  // Whether the standard output writes to the file name (the same file, by any name); false
  // where it cannot be told.
  virtual bool console_is_file(const char* name) {
    (void)name;
    return false;
  }
  // Whether a failure for this reason is a want of file handles (descriptors) of the process
  // or the system.
  virtual bool out_of_handles(error_t) { return false; }
  // Whether an interrupt is ending the run: from then on nothing more is told.
  virtual bool interrupted() { return false; }
  // Whether the host's calls may come from several threads at once.
  virtual bool thread_safe() { return false; }
  // Ends the program at once with the status; nothing is flushed (see platform::end).
  [[noreturn]] virtual void exit(int status) = 0;
};

// The host this program runs on.
host_t& default_host();

// A host of the same system that only reads: every write, create, rename or removal fails
// (EROFS), the console takes nothing and exit never returns, without a handler, an exit or a
// writing call linked in. The reading library's, which never owns the process. POSIX only:
// the Windows library reads through the program's host.
#if !defined(_WIN32)
host_t& read_only_host();
#endif

// For a program's entry, never a library: the interrupts (INT, TERM, HUP, PIPE and the others
// that would end it; Ctrl-C and the console's closing on Windows and DOS) remove the temporary
// files of default_host() before the program ends as the signal would end it. A signal the
// process already handles or ignores is left so.
void install_interrupt_handlers();

// For a program's end, never a library: removes what temporary files of default_host() are
// still listed (one a failed removal left under a second name of a CSV put in place).
void remove_leftover_temporaries();

// The program's arguments as UTF-8, where the system hands them over otherwise (Windows gives
// them in UTF-16); left as they are elsewhere. The strings live as long as the program.
void program_arguments(int& argc, char**& argv);

}  // namespace platform
