// The host on Windows: Win32 file handles (binary; the text stream makes the CR LF), every name
// taken as UTF-8 and passed to the wide API, and the console written through its handles, so
// that no C runtime translates a byte on the way.
// rand_s, the system's random source, is declared only on request, before any header.
#define _CRT_RAND_S
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/host.h"
#include "platform/temporaries.h"

namespace platform {
namespace {

constexpr int wide_capacity = 4096;

thread_local error_t latest_error = 0;

// The errno value that tells the same as a Win32 error, so that both hosts give one reason
// in the same words.
error_t errno_of(DWORD e) {
  switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    // Another program holds the file for now: an open may pass when tried again.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
      return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    default:
      return EIO;
  }
}

void fail_with_last_error() { latest_error = errno_of(::GetLastError()); }

// A UTF-8 name as the wide API takes it; false when it is not valid UTF-8 or too long.
bool to_wide(const char* name, wchar_t* out) {
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, out, wide_capacity);
  if (n <= 0) {
    latest_error = EINVAL;
    return false;
  }
  return true;
}

bool to_utf8(const wchar_t* name, char* out, int cap) {
  return ::WideCharToMultiByte(CP_UTF8, 0, name, -1, out, cap, nullptr, nullptr) > 0;
}

void remove_file(const wchar_t* name, int) { ::DeleteFileW(name); }

// The temporary files not yet put in place, for the console's interrupt handler.
temporaries_t<wchar_t, wide_capacity, remove_file> temporaries;

// Ctrl+C, Ctrl+Break and the console's closing take the temporary files with them (opened to
// allow it); the default handler then ends the program.
BOOL WINAPI on_interrupt(DWORD) {
  temporaries.end_run();
  return FALSE;
}

class windows_host_t final : public host_t {
 public:
  windows_host_t() = default;

  std::int16_t open(const char* name, std::int16_t access) override {
    DWORD desired = 0;
    switch (access) {
      case 0:
        desired = GENERIC_READ;
        break;
      case 1:
        desired = GENERIC_WRITE;
        break;
      case 2:
        desired = GENERIC_READ | GENERIC_WRITE;
        break;
      default:
        latest_error = EINVAL;
        return -1;
    }
    wchar_t wide[wide_capacity];
    if (!to_wide(name, wide)) return -1;
    // A read-only file asked for writing fails here, as on DOS; a directory never opens
    // without backup semantics; a device (CON, a pipe) is refused below.
    HANDLE h = ::CreateFileW(wide, desired, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      fail_with_last_error();
      return -1;
    }
    if (::GetFileType(h) != FILE_TYPE_DISK) {
      ::CloseHandle(h);
      latest_error = not_regular_file;
      return -1;
    }
    return keep(h);
  }

  std::int16_t create(const char* name) override {
    wchar_t wide[wide_capacity];
    if (!to_wide(name, wide)) return -1;
    HANDLE h = ::CreateFileW(wide, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      fail_with_last_error();
      return -1;
    }
    return keep(h);
  }

  std::int32_t seek(std::int16_t h, std::int32_t off, from where) override {
    HANDLE w = lookup(h);
    if (!w) return -1;
    LARGE_INTEGER to{};
    to.QuadPart = off;
    LARGE_INTEGER pos{};
    if (!::SetFilePointerEx(w, to, &pos, where == from::start ? FILE_BEGIN : FILE_END)) {
      fail_with_last_error();
      return -1;
    }
    return pos.QuadPart > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(pos.QuadPart);
  }

  std::uint16_t read(std::int16_t h, void* buf, std::uint16_t n) override {
    return static_cast<std::uint16_t>(transfer(h, -1, buf, n, false));
  }
  std::uint16_t write(std::int16_t h, const void* buf, std::uint16_t n) override {
    return static_cast<std::uint16_t>(transfer(h, -1, const_cast<void*>(buf), n, true));
  }
  std::size_t write_block(std::int16_t h, const void* buf, std::size_t n) override {
    return transfer(h, -1, const_cast<void*>(buf), n, true);
  }
  std::uint16_t read_at(std::int16_t h, std::int32_t off, void* buf, std::uint16_t n,
                        error_t& why) override {
    why = 0;
    return off < 0 ? 0 : static_cast<std::uint16_t>(transfer(h, off, buf, n, false, &why));
  }
  std::size_t read_block_at(std::int16_t h, std::int32_t off, void* buf, std::size_t n,
                            error_t& why) override {
    why = 0;
    return off < 0 ? 0 : transfer(h, off, buf, n, false, &why);
  }
  std::uint16_t write_at(std::int16_t h, std::int32_t off, const void* buf,
                         std::uint16_t n) override {
    return off < 0 ? 0
                   : static_cast<std::uint16_t>(transfer(h, off, const_cast<void*>(buf), n, true));
  }

  bool close(std::int16_t h) override {
    HANDLE w = lookup(h);
    if (!w) return false;
    handles[h - first_handle] = nullptr;
    if (::CloseHandle(w) != 0) return true;
    fail_with_last_error();
    return false;
  }

  bool remove(const char* name) override {
    wchar_t wide[wide_capacity];
    if (!to_wide(name, wide)) return false;
    const bool ok = ::DeleteFileW(wide) != 0;
    if (!ok) fail_with_last_error();
    temporaries.drop(wide);
    return ok;
  }

  output_target_t check_output(const char* name) override {
    wchar_t wide[wide_capacity];
    if (!to_wide(name, wide)) return output_target_t::free;
    const DWORD attributes = ::GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES) return output_target_t::free;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return output_target_t::replaceable;  // a link
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      latest_error = EISDIR;
      return output_target_t::directory;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) {
      latest_error = EACCES;
      return output_target_t::not_writable;
    }
    return output_target_t::replaceable;
  }

  std::int16_t create_temp(const char* name, char* temp, std::size_t cap) override {
    const char* slash = std::strrchr(name, '/');
    const char* backslash = std::strrchr(name, '\\');
    if (backslash && (!slash || backslash > slash)) slash = backslash;
    const std::size_t dir_len = slash ? static_cast<std::size_t>(slash - name) + 1 : 0;
    // A name another user planted is passed over: with random names, many tries in a row
    // find a planted one only by chance.
    for (int attempt = 0; attempt < 1000; ++attempt) {
      if (!temp_name(temp, cap, name, dir_len, random_bits())) {
        latest_error = ENAMETOOLONG;
        return -1;
      }
      wchar_t wide[wide_capacity];
      if (!to_wide(temp, wide)) return -1;
      const create_t made =
          temporaries.step([this, &wide] { return create_listed(wide); }, create_t{});
      if (made.taken) continue;
      if (made.h == INVALID_HANDLE_VALUE) return -1;
      const std::int16_t kept = keep(made.h);
      if (kept < 0) remove(temp);
      return kept;
    }
    latest_error = EEXIST;
    return -1;
  }

  // From the system's random source (rand_s); should it fail, from the clock, the process and
  // a count.
  static std::uint64_t random_bits() {
    unsigned int low = 0;
    unsigned int high = 0;
    if (::rand_s(&low) == 0 && ::rand_s(&high) == 0)
      return (static_cast<std::uint64_t>(high) << 32) | low;
    static std::atomic<std::uint64_t> count{0};
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    return static_cast<std::uint64_t>(now.QuadPart) ^
           (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 40) ^
           (count.fetch_add(1) * 0x9E3779B97F4A7C15u);
  }

  bool interrupted() override { return temporaries.ending_run(); }
  bool thread_safe() override { return true; }
  bool out_of_handles(error_t e) override { return e == EMFILE; }

  struct create_t {
    HANDLE h = INVALID_HANDLE_VALUE;
    bool taken = false;  // the name stands already
  };
  // The new file wide, listed for the handler. Deleting it is shared, so that the handler can
  // delete it while it is open.
  create_t create_listed(const wchar_t* wide) {
    if (!temporaries.add(wide)) {
      latest_error = EMFILE;
      return {};
    }
    HANDLE h =
        ::CreateFileW(wide, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const bool taken = ::GetLastError() == ERROR_FILE_EXISTS;
      fail_with_last_error();
      temporaries.drop(wide);  // not ours: never deleted
      return {INVALID_HANDLE_VALUE, taken};
    }
    if (::GetFileType(h) != FILE_TYPE_DISK) {
      ::CloseHandle(h);
      ::DeleteFileW(wide);
      temporaries.drop(wide);
      latest_error = EEXIST;
      return {};
    }
    return {h, false};
  }

  // The file's security descriptor is left as the folder gives it.
  bool put_in_place(const char* temp, const char* name, bool keep_existing, const char*) override {
    wchar_t from[wide_capacity];
    wchar_t to[wide_capacity];
    if (!to_wide(temp, from) || !to_wide(name, to)) return false;
    if (!::MoveFileExW(from, to, keep_existing ? 0 : MOVEFILE_REPLACE_EXISTING)) {
      fail_with_last_error();
      return false;
    }
    temporaries.drop(from);
    return true;
  }

  bool make_directories(const char* path) override {
    wchar_t wide[wide_capacity];
    if (!to_wide(path, wide)) return false;
    const std::size_t len = std::wcslen(wide);
    // Each parent in turn, then the path itself; a drive ("C:") or a share is never made.
    for (std::size_t i = 1; i <= len; ++i) {
      if (wide[i] != L'/' && wide[i] != L'\\' && wide[i] != 0) continue;
      if (i > 0 && wide[i - 1] == L':') continue;
      const wchar_t kept = wide[i];
      wide[i] = 0;
      const DWORD there = ::GetFileAttributesW(wide);
      if (there != INVALID_FILE_ATTRIBUTES && !(there & FILE_ATTRIBUTE_DIRECTORY)) {
        latest_error = ENOTDIR;  // a file in the way
        return false;
      }
      if (there == INVALID_FILE_ATTRIBUTES && !::CreateDirectoryW(wide, nullptr) &&
          ::GetLastError() != ERROR_ALREADY_EXISTS) {
        fail_with_last_error();
        return false;
      }
      wide[i] = kept;
    }
    const DWORD attributes = ::GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      latest_error = ENOTDIR;
      return false;
    }
    return true;
  }

  error_t last_error() override { return latest_error; }
  bool transient(error_t e) override { return e == EINTR || e == EBUSY; }
  bool modified_time(const char* name, std::int64_t& time) override {
    wchar_t wide[wide_capacity];
    if (!to_wide(name, wide)) return false;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(wide, GetFileExInfoStandard, &data)) {
      fail_with_last_error();
      return false;
    }
    time = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
        data.ftLastWriteTime.dwLowDateTime);
    return true;
  }

  void error_text(error_t e, char* out, std::size_t cap) override {
    if (cap == 0) return;
    const char* text = e == not_regular_file ? "not a regular file" : std::strerror(e);
    std::snprintf(out, cap, "%s", text ? text : "unknown error");
  }

  bool list_dir(const char* dir, name_visitor_t visit, void* context) override {
    char pattern[wide_capacity];
    const int n = std::snprintf(pattern, sizeof pattern, "%s%s*", dir, *dir ? "\\" : "");
    wchar_t wide[wide_capacity];
    if (n < 0 || n >= static_cast<int>(sizeof pattern) || !to_wide(pattern, wide)) return false;
    WIN32_FIND_DATAW found{};
    HANDLE h = ::FindFirstFileW(wide, &found);
    if (h == INVALID_HANDLE_VALUE) {
      fail_with_last_error();
      return false;
    }
    do {
      char name[4 * MAX_PATH];
      if (!to_utf8(found.cFileName, name, sizeof name)) continue;
      if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) visit(context, name);
    } while (::FindNextFileW(h, &found));
    ::FindClose(h);
    return true;
  }

  // Windows file names ignore case already.
  bool names_ignore_case() override { return true; }
  bool windows_names() override { return true; }
  bool unicode_names() override { return true; }

  // The process's affinity mask (within its processor group), as a user's start /affinity
  // sets it.
  unsigned processors() override {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0)
      return static_cast<unsigned>(__builtin_popcountll(process));
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
  }

  void* allocate(std::size_t n) override { return std::malloc(n); }
  void release(void* p) override { std::free(p); }

  console_t& console() override { return con; }

  bool console_write(console_stream_t s, const char* bytes, std::size_t n) override {
    HANDLE out = ::GetStdHandle(std_handle(s));
    while (n > 0) {
      DWORD wrote = 0;
      const DWORD part = n > 0x10000 ? 0x10000 : static_cast<DWORD>(n);
      if (!::WriteFile(out, bytes, part, &wrote, nullptr) || wrote == 0) {
        fail_with_last_error();
        return false;
      }
      bytes += wrote;
      n -= wrote;
    }
    return true;
  }

  bool console_is_terminal(console_stream_t s) override {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(std_handle(s)), &mode) != 0;
  }

  bool console_is_file(const char* name) override {
    wchar_t wide[wide_capacity];
    if (!to_wide(name, wide)) return false;
    BY_HANDLE_FILE_INFORMATION out{};
    if (::GetFileInformationByHandle(::GetStdHandle(STD_OUTPUT_HANDLE), &out) == 0) return false;
    HANDLE f = ::CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION file{};
    const bool known = ::GetFileInformationByHandle(f, &file) != 0;
    ::CloseHandle(f);
    return known && out.dwVolumeSerialNumber == file.dwVolumeSerialNumber &&
           out.nFileIndexHigh == file.nFileIndexHigh && out.nFileIndexLow == file.nFileIndexLow;
  }

  [[noreturn]] void exit(int status) override {
    temporaries.remove_all();
    std::_Exit(status);
  }

 private:
  static DWORD std_handle(console_stream_t s) {
    return s == console_stream_t::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
  }

  static constexpr std::int16_t first_handle = 5;  // 0 to 4 are the DOS standard handles
  static constexpr int max_handles = 64;

  std::int16_t keep(HANDLE h) {
    for (int i = 0; i < max_handles; ++i) {
      HANDLE expected = nullptr;
      if (handles[i].compare_exchange_strong(expected, h))
        return static_cast<std::int16_t>(first_handle + i);
    }
    ::CloseHandle(h);
    latest_error = EMFILE;
    return -1;
  }

  HANDLE lookup(std::int16_t h) const {
    const int i = h - first_handle;
    return i >= 0 && i < max_handles ? handles[i].load() : nullptr;
  }

  // Until n bytes have moved, the end of the file or an error; at off (>= 0) when positioned.
  std::size_t transfer(std::int16_t h, std::int32_t off, void* buf, std::size_t n, bool writing,
                       error_t* why = nullptr) {
    HANDLE w = lookup(h);
    if (!w) return 0;
    std::size_t done = 0;
    while (done < n) {
      DWORD k = 0;
      const std::size_t left = n - done;
      const DWORD part = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
      OVERLAPPED at{};
      if (off >= 0) {
        const auto pos = static_cast<std::uint64_t>(off) + done;
        at.Offset = static_cast<DWORD>(pos & 0xffffffffu);
        at.OffsetHigh = static_cast<DWORD>(pos >> 32);
      }
      char* p = static_cast<char*>(buf) + done;
      const BOOL ok = writing ? ::WriteFile(w, p, part, &k, off >= 0 ? &at : nullptr)
                              : ::ReadFile(w, p, part, &k, off >= 0 ? &at : nullptr);
      // A read at an offset past the end fails with ERROR_HANDLE_EOF: the end, not an error.
      if (!ok && !(!writing && ::GetLastError() == ERROR_HANDLE_EOF)) {
        fail_with_last_error();
        if (why) *why = latest_error;
      }
      if (!ok || k == 0) break;
      done += k;
    }
    return done;
  }

  console_t con{*this};
  std::atomic<HANDLE> handles[max_handles] = {};
};

}  // namespace

host_t& default_host() {
  static windows_host_t host;
  return host;
}

void program_arguments(int& argc, char**& argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!wide) return;
  // One block for the pointers and the strings, kept for the program's life.
  std::size_t bytes = sizeof(char*) * static_cast<std::size_t>(count + 1);
  for (int i = 0; i < count; ++i)
    bytes += static_cast<std::size_t>(
        ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr));
  auto* block = static_cast<char*>(std::malloc(bytes));
  if (!block) {
    ::LocalFree(wide);
    return;
  }
  char** args = reinterpret_cast<char**>(block);
  char* text = block + sizeof(char*) * static_cast<std::size_t>(count + 1);
  for (int i = 0; i < count; ++i) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text,
                                        static_cast<int>(block + bytes - text), nullptr, nullptr);
    args[i] = text;
    text += n;
  }
  args[count] = nullptr;
  ::LocalFree(wide);
  argc = count;
  argv = args;
}

void install_interrupt_handlers() { ::SetConsoleCtrlHandler(on_interrupt, TRUE); }

void remove_leftover_temporaries() { temporaries.remove_all(); }

}  // namespace platform
