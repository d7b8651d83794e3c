// The host on MS-DOS, in real mode: every service through INT 21h, memory from a fixed arena
// in the data segment, the console through handle 1. Names are the bytes as they stand (DOS
// takes code page 866 names as they are) and DOS ignores their letter case.
#include <cstring>

#include "platform/console.h"
#include "platform/host.h"
#include "platform/text_stream.h"

namespace platform {
namespace {

// DOS error codes, as the record file and the messages need them.
constexpr error_t dos_file_not_found = 2;

struct regs_t {
  unsigned ax, bx, cx, dx, di;
  bool carry;
};

// One INT 21h call; the data segment is also the extra segment, so DS:DX and ES:DI address
// our own memory.
inline regs_t dos(unsigned ax, unsigned bx = 0, unsigned cx = 0, unsigned dx = 0, unsigned di = 0) {
  regs_t r{};
  bool carry = false;
  asm volatile("int $0x21"
               : "=a"(r.ax), "=b"(r.bx), "=c"(r.cx), "=d"(r.dx), "=D"(r.di), "=@ccc"(carry)
               : "a"(ax), "b"(bx), "c"(cx), "d"(dx), "D"(di)
               : "memory", "cc");
  r.carry = carry;
  return r;
}

inline unsigned address(const void* p) {
  return static_cast<unsigned>(reinterpret_cast<unsigned long>(p)) & 0xffffu;
}

// The memory of the run: one arena in the data segment, handed out from the bottom, given back
// only as a whole (every block of the run is made once and lives to its end). The no-argument
// run takes 47 KB of it: master's and emaster's windows with their copies (5 KB each), the
// price file's 8 KB windows with theirs (33 KB) and the CSV block (4 KB).
alignas(16) unsigned char arena[48 * 1024];
std::size_t arena_used = 0;

// The temporary file being written, for Ctrl-C: its handle (-1 none) and name.
std::int16_t live_temp_handle = -1;
char live_temp[80];

}  // namespace

// Ctrl-C (INT 23h): the temporary file goes, then the program ends with status 130, as a shell
// reports a run that SIGINT ended. Entered on the program's stack (DOS switches back to it),
// with DS as DOS left it.
extern "C" {
[[noreturn]] void dos_on_break();
void dos_break_entry();
}
asm(R"(
  .text
dos_break_entry:
  pushw %ss
  popw %ds
  pushw %ss
  popw %es
  cld
  calll dos_on_break
)");

constexpr unsigned interrupted_status = 130;

extern "C" void dos_on_break() {
  if (live_temp_handle >= 0) dos(0x3e00u, static_cast<unsigned>(live_temp_handle));
  if (live_temp[0]) dos(0x4100u, 0, 0, address(live_temp));
  dos(0x4c00u | interrupted_status);
  for (;;) {
  }
}

void install_interrupt_handlers() {
  // DS:DX, with DS the code segment for the call.
  asm volatile("pushw %%ds\n\tpushw %%cs\n\tpopw %%ds\n\tint $0x21\n\tpopw %%ds"
               :
               : "a"(0x2523u), "d"(address(reinterpret_cast<const void*>(&dos_break_entry)))
               : "memory", "cc");
}

namespace {

class dos_host_t final : public host_t {
 public:
  std::int16_t open(const char* name, std::int16_t access) override {
    if (access < 0 || access > 2) return fail(1);
    return handle_of(dos(0x3d00u | static_cast<unsigned>(access), 0, 0, address(name)));
  }
  std::int16_t create(const char* name) override {
    return handle_of(dos(0x3c00u, 0, 0, address(name)));
  }
  std::int32_t seek(std::int16_t h, std::int32_t off, from where) override {
    const auto u = static_cast<std::uint32_t>(off);
    const regs_t r = dos(where == from::start ? 0x4200u : 0x4202u, static_cast<unsigned>(h),
                         u >> 16, u & 0xffffu);
    if (r.carry) return fail32(r.ax);
    const std::uint32_t pos = ((r.dx & 0xffffu) << 16) | (r.ax & 0xffffu);
    return pos > 0x7fffffffu ? 0x7fffffff : static_cast<std::int32_t>(pos);
  }
  std::uint16_t read(std::int16_t h, void* buf, std::uint16_t n) override {
    return transferred(dos(0x3f00u, static_cast<unsigned>(h), n, address(buf)));
  }
  std::uint16_t write(std::int16_t h, const void* buf, std::uint16_t n) override {
    return transferred(dos(0x4000u, static_cast<unsigned>(h), n, address(buf)));
  }
  std::size_t write_block(std::int16_t h, const void* buf, std::size_t n) override {
    std::size_t done = 0;
    while (done < n) {
      const std::size_t left = n - done;
      const auto part = static_cast<std::uint16_t>(left > 0x8000 ? 0x8000 : left);
      const std::uint16_t k = write(h, static_cast<const char*>(buf) + done, part);
      done += k;
      if (k != part) break;
    }
    return done;
  }
  std::uint16_t read_at(std::int16_t h, std::int32_t off, void* buf, std::uint16_t n,
                        error_t& why) override {
    why = 0;
    if (off < 0) return 0;
    if (seek(h, off, from::start) != off) {
      why = latest;
      return 0;
    }
    const regs_t r = dos(0x3f00u, static_cast<unsigned>(h), n, address(buf));
    if (r.carry) why = static_cast<error_t>(r.ax & 0xffffu);
    return transferred(r);
  }
  std::uint16_t write_at(std::int16_t h, std::int32_t off, const void* buf,
                         std::uint16_t n) override {
    if (off < 0 || seek(h, off, from::start) != off) return 0;
    return write(h, buf, n);
  }
  bool close(std::int16_t h) override {
    if (h == live_temp_handle) live_temp_handle = -1;
    return !failed(dos(0x3e00u, static_cast<unsigned>(h)));
  }
  bool remove(const char* name) override {
    if (std::strcmp(name, live_temp) == 0) live_temp[0] = 0;
    return !failed(dos(0x4100u, 0, 0, address(name)));
  }

  output_target_t check_output(const char* name) override {
    const regs_t r = dos(0x4300u, 0, 0, address(name));
    if (r.carry) return output_target_t::free;
    if (r.cx & 0x10u) return output_target_t::directory;
    if (r.cx & 0x01u) return output_target_t::not_writable;
    return output_target_t::replaceable;
  }
  // Beside the name, in its directory: DAT20000.TMP, DAT20001.TMP, ... (four hex digits, as
  // DOS cuts a name at 8 characters), made only where none is (function 5Bh fails on an
  // existing file): leftovers of an earlier run are passed over, 65536 names in all.
  std::int16_t create_temp(const char* name, char* temp, std::size_t cap) override {
    const char* slash = std::strrchr(name, '\\');
    const std::size_t dir = slash ? static_cast<std::size_t>(slash - name) + 1 : 0;
    if (dir + 13 > cap) return fail(3);
    std::memcpy(temp, name, dir);
    for (std::uint32_t n = 0; n < 0x10000u; ++n) {
      std::memcpy(temp + dir, "DAT2", 4);
      for (unsigned d = 0; d < 4; ++d)
        temp[dir + 4 + d] = "0123456789ABCDEF"[(n >> (12 - 4 * d)) & 0xFu];
      std::memcpy(temp + dir + 8, ".TMP", 5);
      const regs_t r = dos(0x5b00u, 0, 0, address(temp));
      if (!r.carry) {
        // Known to the Ctrl-C handler until it is put in place or removed.
        live_temp_handle = static_cast<std::int16_t>(r.ax & 0x7fffu);
        if (std::strlen(temp) < sizeof live_temp)
          std::memcpy(live_temp, temp, std::strlen(temp) + 1);
#ifdef DAT2CSV_DOS_BREAK_AT
        // The test build: a Ctrl-C while this temporary file is written.
        if (++temps_made == DAT2CSV_DOS_BREAK_AT) asm volatile("int $0x23" ::: "memory");
#endif
        return live_temp_handle;
      }
      if ((r.ax & 0xffffu) != 80) return fail(r.ax);  // 80: the file exists
    }
    return fail(80);
  }
  // DOS renames only to a name that is free: what stands there goes first (the old name's
  // file is then gone for a moment; DOS has nothing better).
  bool put_in_place(const char* temp, const char* name, bool keep_existing, const char*) override {
    if (check_output(name) != output_target_t::free) {
      if (keep_existing) return fail_bool(80);
      if (failed(dos(0x4100u, 0, 0, address(name)))) return false;
    }
    if (failed(dos(0x5600u, 0, 0, address(temp), address(name)))) return false;
    if (std::strcmp(temp, live_temp) == 0) live_temp[0] = 0;
    return true;
  }
  bool make_directories(const char* path) override {
    return !failed(dos(0x3900u, 0, 0, address(path))) ||
           check_output(path) == output_target_t::directory;
  }
  error_t last_error() override { return latest; }
  // DOS 3's sharing and lock violations.
  bool transient(error_t e) override { return e == 0x20 || e == 0x21; }
  bool modified_time(const char*, std::int64_t&) override { return false; }
  void error_text(error_t e, char* out, std::size_t cap) override {
    if (cap == 0) return;
    const char* text = e == dos_file_not_found ? "file not found" : "DOS error";
    std::size_t n = std::strlen(text);
    if (n >= cap) n = cap - 1;
    std::memcpy(out, text, n);
    out[n] = 0;
  }

  bool list_dir(const char*, name_visitor_t, void*) override { return false; }
  bool names_ignore_case() override { return true; }
  // DOS's device names (CON, PRN, ...) name devices in every folder, as on Windows.
  bool windows_names() override { return true; }
  bool unicode_names() override { return false; }
  unsigned processors() override { return 1; }

  void* allocate(std::size_t n) override {
    const std::size_t size = (n + 15) & ~std::size_t{15};
    if (size > sizeof arena - arena_used) return nullptr;
    void* p = arena + arena_used;
    arena_used += size;
    return p;
  }
  void release(void*) override {}

  console_t& console() override { return con; }
  bool console_write(console_stream_t s, const char* bytes, std::size_t n) override {
    const std::int16_t handle = s == console_stream_t::out ? 1 : 2;
    return write_block(handle, bytes, n) == n;
  }
  bool console_is_terminal(console_stream_t s) override {
    // IOCTL "get device information": bit 7 a device, bit 1 the console output.
    const regs_t r = dos(0x4400u, s == console_stream_t::out ? 1u : 2u);
    return !r.carry && (r.dx & 0x82u) == 0x82u;
  }
  [[noreturn]] void exit(int status) override {
    dos(0x4c00u | (static_cast<unsigned>(status) & 0xffu));
    for (;;) {
    }
  }

 private:
  std::int16_t handle_of(const regs_t& r) {
    if (r.carry) return fail(r.ax);
    return static_cast<std::int16_t>(r.ax & 0x7fffu);
  }
  // The byte count of a read or write, 0 when it failed.
  std::uint16_t transferred(const regs_t& r) {
    if (failed(r)) return 0;
    return static_cast<std::uint16_t>(r.ax);
  }
  bool failed(const regs_t& r) {
    if (r.carry) latest = static_cast<error_t>(r.ax & 0xffffu);
    return r.carry;
  }
  std::int16_t fail(unsigned code) {
    latest = static_cast<error_t>(code & 0xffffu);
    return -1;
  }
  std::int32_t fail32(unsigned code) {
    latest = static_cast<error_t>(code & 0xffffu);
    return -1;
  }
  bool fail_bool(unsigned code) {
    latest = static_cast<error_t>(code & 0xffffu);
    return false;
  }

  error_t latest = 0;
  console_t con{*this};
#ifdef DAT2CSV_DOS_BREAK_AT
  int temps_made = 0;
#endif
};

}  // namespace

host_t& default_host() {
  static dos_host_t host;
  return host;
}

void program_arguments(int&, char**&) {}

void remove_leftover_temporaries() {}

// One thread: every read and write is done as it comes.
io_thread_t* new_io_thread() { return nullptr; }
void delete_io_thread(io_thread_t*) {}

}  // namespace platform
