#include "platform/text_stream.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace platform {

text_stream_t::text_stream_t(host_t& owner, char* block, std::size_t capacity)
    : host(owner), buf(block), cap(capacity) {}

text_stream_t::~text_stream_t() {
  if (handle != console_handle) close();
}

bool text_stream_t::open(const char* name) {
  close();
  const std::int16_t h = host.create(name);
  if (h < 0) return false;
  attach(h);
  return true;
}

void text_stream_t::attach(std::int16_t h) {
  close();
  lost = false;
  reason = 0;
  used = 0;
  handed = 0;
  set_line_end(line_end_t::crlf);
  handle = h;
}

void text_stream_t::attach_console(console_stream_t s) {
  close();
  lost = false;
  used = 0;
  handle = console_handle;
  console = s;
}

bool text_stream_t::host_is_terminal() const {
  return handle == console_handle && host.console_is_terminal(console);
}

void text_stream_t::put(const char* s, std::size_t n) {
  // A block is written out when it is full and another byte comes, so every block but the
  // last has exactly the buffer's size.
  while (n > 0) {
    const void* nl = std::memchr(s, '\n', n);
    const std::size_t run = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - s) : n;
    for (std::size_t done = 0; done < run;) {
      if (used == cap) flush();
      const std::size_t k = run - done < cap - used ? run - done : cap - used;
      std::memcpy(buf + used, s + done, k);
      used += k;
      done += k;
    }
    s += run;
    n -= run;
    if (n > 0) {
      for (std::size_t i = 0; i < eol_len; ++i) {
        if (used == cap) flush();
        buf[used++] = eol[i];
      }
      ++s;
      --n;
    }
  }
}

void text_stream_t::print(const char* fmt, ...) {
  char text[1024];
  va_list args;
  va_start(args, fmt);
  // The analyzer cannot see va_start through the format attribute: a known false report.
  const int n =
      std::vsnprintf(text, sizeof text, fmt, args);  // NOLINT(clang-analyzer-valist.Uninitialized)
  va_end(args);
  if (n <= 0) return;
  put(text,
      static_cast<std::size_t>(n) < sizeof text ? static_cast<std::size_t>(n) : sizeof text - 1);
}

void text_stream_t::drain(const char* bytes, std::size_t n) {
  if (handle == console_handle) {
    if (!host.console_write(console, bytes, n)) lost = true;
    return;
  }
  if (handle == closed_handle) {
    lost = true;
    return;
  }
  const std::size_t k = write_units(host, handle, bytes, n);
  sent += static_cast<std::int64_t>(k);
  if (k != n) {
    if (!lost) reason = host.last_error();
    lost = true;
  }
}

std::size_t text_stream_t::write_units(host_t& host, std::int16_t handle, const char* bytes,
                                       std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const std::size_t piece = n - done < write_unit ? n - done : write_unit;
    const std::size_t k = host.write_block(handle, bytes + done, piece);
    done += k;
    if (k != piece) break;
  }
  return done;
}

void text_stream_t::write_block(io_task_t& task) {
  auto& w = static_cast<block_write_t&>(task);
  w.written = write_units(*w.host, w.handle, w.bytes, w.size);
  w.why = w.written == w.size ? 0 : w.host->last_error();
}

void text_stream_t::settle() {
  if (!in_flight.started) return;
  writer->wait(in_flight);
  sent += static_cast<std::int64_t>(in_flight.written);
  if (in_flight.written != in_flight.size) {
    if (!lost) reason = in_flight.why;
    lost = true;
  }
}

void text_stream_t::flush() { write_out(false); }

void text_stream_t::write_out(bool whole) {
  if (used == 0) return;
  // To the file's last unit boundary in the block, where what follows it fits the line room.
  std::size_t n = used;
  if (!whole && handle >= 0 && line_room() > 0) {
    const auto past = static_cast<std::size_t>((handed + static_cast<std::int64_t>(used)) %
                                               static_cast<std::int64_t>(write_unit));
    if (past < used && past <= line_room()) n = used - past;
  }
  const std::size_t rest = used - n;
  handed += static_cast<std::int64_t>(n);
  if (writer && other && handle >= 0) {
    // The block before this one is written first: the file gets them in order.
    settle();
    in_flight.run = write_block;
    in_flight.host = &host;
    in_flight.handle = handle;
    in_flight.bytes = buf;
    in_flight.size = n;
    writer->start(in_flight);
    // The writer reads only the bytes before the rest.
    if (rest > 0) std::memcpy(other, buf + n, rest);
    char* next = other;
    other = buf;
    buf = next;
    used = rest;
    return;
  }
  drain(buf, n);
  if (rest > 0) std::memmove(buf, buf + n, rest);
  used = rest;
}

void text_stream_t::set_aside(io_task_t& task) {
  auto& r = static_cast<room_t&>(task);
  r.reserved = r.host->preallocate(r.handle, r.size);
}

void text_stream_t::preallocate(std::int64_t size) {
  // The room is set aside from the file's end as it is when the host gets the call: the
  // blocks before it are written first, and those after it go into the room.
  if (handle < 0 || reserved != 0 || room.started || size <= this->size()) return;
  if (!writer || !other) {
    reserved = host.preallocate(handle, size) ? size : 0;
    return;
  }
  room.run = set_aside;
  room.host = &host;
  room.handle = handle;
  room.size = size;
  writer->start(room);
}

bool text_stream_t::close() {
  if (handle == closed_handle) return true;
  write_out(true);
  if (writer) {
    settle();
    if (room.started) {
      writer->wait(room);
      reserved = room.reserved ? room.size : 0;
    }
  }
  bool ok = !lost;
  // A file written past its room is as long as what was written: cutting it to that length
  // would change nothing, and costs ext4 as much as a cut (a fifth of a millisecond).
  if (ok && sent < reserved) ok = host.trim(handle, sent);
  if (handle != console_handle) ok = host.close(handle) && ok;
  handle = closed_handle;
  reserved = 0;
  sent = 0;
  handed = 0;
  return ok;
}

}  // namespace platform
