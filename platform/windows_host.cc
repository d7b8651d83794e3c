// The host on Windows: Win32 file handles (binary; the text stream makes the CR LF), the
// console written through its handle, so that no C runtime translates a byte on the way.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/host.h"

namespace platform {
namespace {

class windows_host_t final : public host_t {
 public:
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
        return -1;
    }
    // A read-only file asked for writing fails here, as on DOS; a directory never opens
    // without backup semantics; a device (CON, a pipe) is refused below.
    HANDLE h = ::CreateFileA(name, desired, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    if (::GetFileType(h) != FILE_TYPE_DISK) {
      ::CloseHandle(h);
      return -1;
    }
    return keep(h);
  }

  std::int16_t create(const char* name) override {
    HANDLE h = ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    return keep(h);
  }

  std::int32_t seek(std::int16_t h, std::int32_t off, from where) override {
    HANDLE w = lookup(h);
    if (!w) return -1;
    LARGE_INTEGER to{};
    to.QuadPart = off;
    LARGE_INTEGER pos{};
    if (!::SetFilePointerEx(w, to, &pos, where == from::start ? FILE_BEGIN : FILE_END)) return -1;
    return pos.QuadPart > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(pos.QuadPart);
  }

  std::uint16_t read(std::int16_t h, void* buf, std::uint16_t n) override {
    return transfer(h, -1, buf, n, false);
  }
  std::uint16_t write(std::int16_t h, const void* buf, std::uint16_t n) override {
    return transfer(h, -1, const_cast<void*>(buf), n, true);
  }
  std::uint16_t read_at(std::int16_t h, std::int32_t off, void* buf, std::uint16_t n) override {
    return off < 0 ? 0 : transfer(h, off, buf, n, false);
  }
  std::uint16_t write_at(std::int16_t h, std::int32_t off, const void* buf,
                         std::uint16_t n) override {
    return off < 0 ? 0 : transfer(h, off, const_cast<void*>(buf), n, true);
  }

  bool close(std::int16_t h) override {
    HANDLE w = lookup(h);
    if (!w) return false;
    handles[h - first_handle] = nullptr;
    return ::CloseHandle(w) != 0;
  }

  bool remove(const char* name) override { return ::DeleteFileA(name) != 0; }

  bool list_dir(const char* dir, name_visitor_t visit, void* context) override {
    char pattern[MAX_PATH];
    const int n = std::snprintf(pattern, sizeof pattern, "%s%s*", dir, *dir ? "\\" : "");
    if (n < 0 || n >= static_cast<int>(sizeof pattern)) return false;
    WIN32_FIND_DATAA found{};
    HANDLE h = ::FindFirstFileA(pattern, &found);
    if (h == INVALID_HANDLE_VALUE) return false;
    do {
      if (std::strcmp(found.cFileName, ".") != 0 && std::strcmp(found.cFileName, "..") != 0)
        visit(context, found.cFileName);
    } while (::FindNextFileA(h, &found));
    ::FindClose(h);
    return true;
  }

  // Windows file names ignore case already.
  bool names_ignore_case() override { return true; }
  bool windows_names() override { return true; }

  void* allocate(std::size_t n) override { return std::malloc(n); }
  void release(void* p) override { std::free(p); }

  console_t& console() override { return con; }

  void console_write(console_stream_t s, const char* bytes, std::size_t n) override {
    HANDLE out = ::GetStdHandle(std_handle(s));
    while (n > 0) {
      DWORD wrote = 0;
      const DWORD part = n > 0x10000 ? 0x10000 : static_cast<DWORD>(n);
      if (!::WriteFile(out, bytes, part, &wrote, nullptr) || wrote == 0) return;
      bytes += wrote;
      n -= wrote;
    }
  }

  bool console_is_terminal(console_stream_t s) override {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(std_handle(s)), &mode) != 0;
  }

  [[noreturn]] void exit(int status) override { std::_Exit(status); }

 private:
  static DWORD std_handle(console_stream_t s) {
    return s == console_stream_t::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
  }

  console_t con{*this};
  static constexpr std::int16_t first_handle = 5;  // 0 to 4 are the DOS standard handles
  static constexpr int max_handles = 64;

  std::int16_t keep(HANDLE h) {
    for (int i = 0; i < max_handles; ++i) {
      if (!handles[i]) {
        handles[i] = h;
        return static_cast<std::int16_t>(first_handle + i);
      }
    }
    ::CloseHandle(h);
    return -1;
  }

  HANDLE lookup(std::int16_t h) const {
    const int i = h - first_handle;
    return i >= 0 && i < max_handles ? handles[i] : nullptr;
  }

  // Until n bytes have moved, the end of the file or an error; at off (>= 0) when positioned.
  std::uint16_t transfer(std::int16_t h, std::int32_t off, void* buf, std::uint16_t n,
                         bool writing) {
    HANDLE w = lookup(h);
    if (!w) return 0;
    DWORD done = 0;
    while (done < n) {
      DWORD k = 0;
      OVERLAPPED at{};
      if (off >= 0) {
        const auto pos = static_cast<std::uint64_t>(off) + done;
        at.Offset = static_cast<DWORD>(pos & 0xffffffffu);
        at.OffsetHigh = static_cast<DWORD>(pos >> 32);
      }
      char* p = static_cast<char*>(buf) + done;
      const BOOL ok = writing ? ::WriteFile(w, p, n - done, &k, off >= 0 ? &at : nullptr)
                              : ::ReadFile(w, p, n - done, &k, off >= 0 ? &at : nullptr);
      if (!ok || k == 0) break;
      done += k;
    }
    return static_cast<std::uint16_t>(done);
  }

  HANDLE handles[max_handles] = {};
};

}  // namespace

host_t& default_host() {
  static windows_host_t host;
  return host;
}

}  // namespace platform
