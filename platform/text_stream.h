#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

namespace platform {

class host_t;

// A buffered text stream over a host file handle or the console. Every "\n" written reaches
// the file as CR LF; no other byte is changed and no end-of-file mark is added. Output goes
// out in blocks of the buffer's size, and when the stream is flushed or closed.
class text_stream_t {
 public:
  // block: the caller's buffer of capacity bytes (at least 1), used for the stream's lifetime.
  text_stream_t(host_t& owner, char* block, std::size_t capacity);
  ~text_stream_t();
  text_stream_t(const text_stream_t&) = delete;
  text_stream_t& operator=(const text_stream_t&) = delete;

  // Mode "w+": creates the file or truncates it. false when it cannot be created; the
  // stream is then closed and must not be written.
  bool open(const char* name);
  void attach_console();
  [[nodiscard]] bool is_open() const { return handle != closed_handle; }

  // Text, "\n" written as CR LF.
  void put(const char* s, std::size_t n);
  void put(const char* s);
  void put(char c) {
    if (c != '\n' && used < cap) {
      buf[used++] = c;
    } else {
      put(&c, 1);
    }
  }
  // Room for n bytes (at most the block size) at the end of the block, written out first when
  // the block lacks it; a caller writes finished bytes there, line breaks already as CR LF,
  // and hands the end of what it wrote to commit. No other call may come in between.
  char* reserve(std::size_t n) {
    assert(n <= cap);
    if (cap - used < n) flush();
    return buf + used;
  }
  void commit(const char* end) { used = static_cast<std::size_t>(end - buf); }
  // printf-style text into the stream; at most 1023 bytes of it.
  void print(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  void flush();
  // Flushes and closes; true when every byte since open reached the host and the host's close
  // succeeded. A closed stream ignores close.
  bool close();
  // true once a write of this stream transferred fewer bytes than it was given.
  [[nodiscard]] bool failed() const { return lost; }

 private:
  static constexpr std::int16_t closed_handle = -1;
  static constexpr std::int16_t console_handle = -2;

  void drain(const char* bytes, std::size_t n);

  host_t& host;
  char* buf;
  std::size_t cap;
  std::size_t used = 0;
  std::int16_t handle = closed_handle;
  bool lost = false;
};

}  // namespace platform
