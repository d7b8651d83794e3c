#include "record_file/filen.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/console.h"

namespace record_file {

filen_t::filen_t(std::uint16_t window_size, platform::host_t& owner, bool fatal_errors)
    : win1{},
      win2{},
      per_win(0),
      reclen(0),
      winsize(window_size),
      hdr(nullptr),
      hdrlen(0),
      hdrmax(header_capacity),
      fname{},
      handle(-1),
      mode(0),
      last_win(2),
      nrecs(0),
      hdr_seen(nullptr),
      hdr_read(0),
      host(owner) {
  // A window size of 0 still gets a block, so that the host's answer to a 0-byte request
  // cannot be taken for exhausted memory.
  const std::size_t window_block = winsize ? winsize : 1;
  win1.buf = static_cast<std::uint8_t*>(host.allocate(window_block));
  win2.buf = static_cast<std::uint8_t*>(host.allocate(window_block));
  hdr = static_cast<std::uint8_t*>(host.allocate(hdrmax));
  if (!fatal_errors && (!win1.buf || !win2.buf || !hdr)) {
    // No object to work with: every open fails, and nothing ends the program.
    host.release(win1.buf);
    host.release(win2.buf);
    host.release(hdr);
    win1.buf = win2.buf = hdr = nullptr;
    no_memory = true;
    return;
  }
  if (!win1.buf) fatal(no_window1);
  if (!win2.buf) fatal(no_window2);
  if (!hdr) fatal(no_header_buffer);
  // The copies only spare writing back bytes that are as they were read. A host short of
  // memory (DOS, with one 64 KB data segment) gives none: the header and the windows then go
  // back whole, byte for byte as they were read, and the file's bytes stay the same.
  win1.seen = static_cast<std::uint8_t*>(host.allocate(window_block));
  win2.seen = win1.seen ? static_cast<std::uint8_t*>(host.allocate(window_block)) : nullptr;
  hdr_seen = win2.seen ? static_cast<std::uint8_t*>(host.allocate(hdrmax)) : nullptr;
  if (!hdr_seen) {
    host.release(win1.seen);
    host.release(win2.seen);
    win1.seen = nullptr;
    win2.seen = nullptr;
  }
  std::memset(hdr, 0, hdrmax);
  mark_empty(win1);
  mark_empty(win2);
}

filen_t::~filen_t() { dispose(); }

filen_t* filen_t::make(std::uint16_t winsize, platform::host_t& host) {
  void* storage = host.allocate(sizeof(filen_t));
  if (!storage) return nullptr;
  return new (storage) filen_t(winsize, host);
}

void filen_t::destroy(filen_t* f) {
  if (!f) return;
  platform::host_t& host = f->host;
  f->~filen_t();
  host.release(f);
}

void filen_t::dispose() {
  close();
  if (no_memory) return;  // nothing was kept
  // Each window's copy goes with its window; only the windows and the header carry fatal
  // numbers of their own.
  auto release = [this](std::uint8_t*& p) {
    host.release(p);
    p = nullptr;
  };
  if (!win1.buf) fatal(window1_released);
  release(win1.buf);
  release(win1.seen);
  if (!win2.buf) fatal(window2_released);
  release(win2.buf);
  release(win2.seen);
  if (!hdr) fatal(header_released);
  release(hdr);
  release(hdr_seen);
}

void filen_t::mark_empty(window_t& w) {
  // A span wholly below record 0, so that no request can find a record in it.
  w.first = per_win ? -static_cast<std::int32_t>(per_win) : -1;
  w.nrec = per_win;
  w.offset = 0;
  w.nbytes = 0;
  w.nread = 0;
  w.nused = 0;
}

std::int16_t filen_t::open(const char* name, std::uint16_t header_length,
                           std::uint16_t record_length, std::int16_t access) {
  close();
  const std::size_t len = strnlen(name, name_capacity);
  mode = access;
  hdrlen = header_length;
  if (hdrlen > hdrmax) fatal(header_too_long);
  reclen = record_length;
  per_win = 0;
  nrecs = 0;
  hdr_read = 0;
  read_failure = 0;
  open_failure = 0;
  if (len >= name_capacity) {
    // Cut short, the name could be another file's.
    fname[0] = 0;
    open_failure = host.last_error();
    return cannot_open;
  }
  std::memmove(fname, name, len + 1);
  if (no_memory) {
    open_failure = ENOMEM;
    return cannot_open;
  }

  for (int attempt = 0; attempt < open_attempts && handle == -1; ++attempt) {
    handle = host.open(fname, mode);
    if (handle == -1 && transient_only && !host.transient(host.last_error())) break;
  }
  if (handle == -1) {
    open_failure = host.last_error();
    return cannot_open;
  }

  cut_short = false;
  const std::int32_t size = host.seek(handle, 0, platform::from::end);
  // A size that cannot be learnt is no empty file: what it holds is unknown.
  if (size < 0) read_failure = host.last_error();
  found_size = size < 0 ? 0 : size;
  // Signed and truncated toward zero: a partial record is not counted, and a file shorter
  // than its header gets 0 or less.
  nrecs =
      reclen ? (size - static_cast<std::int32_t>(hdrlen)) / static_cast<std::int32_t>(reclen) : 0;
  if (read_failure == 0) hdr_read = static_cast<std::uint16_t>(hdrlen - read_at(0, hdr, hdrlen));
  if (read_failure != 0) {
    host.close(handle);
    handle = -1;
    nrecs = 0;
    hdr_read = 0;
    open_failure = read_failure;
    return cannot_read;
  }
  std::memset(hdr + hdr_read, 0, hdrlen - hdr_read);
  copies = mode != 0 && !unchanged;
  if (copies && hdr_seen) std::memcpy(hdr_seen, hdr, hdr_read);
  per_win = reclen ? static_cast<std::uint16_t>(winsize / reclen) : std::uint16_t{0};
  mark_empty(win1);
  mark_empty(win2);
  last_win = 2;  // the first miss loads window 1
  return opened;
}

std::int16_t filen_t::close() {
  if (handle == -1) return 0;
  if (mode != 0) {
    write_back_header();
    if (win1.first >= 0) write_back(win1);
    if (win2.first >= 0) write_back(win2);
  }
  host.close(handle);
  handle = -1;
  return 0;
}

std::uint8_t* filen_t::get_other(std::int32_t n) {
  if (handle == -1 || per_win == 0 || n < 0) return nullptr;
  if (hdrlen + (static_cast<std::int64_t>(n) + 1) * reclen > INT32_MAX) return nullptr;
  if (n >= nrecs) nrecs = n + 1;

  window_t* w = nullptr;
  if (holds(win1, n)) {
    last_win = 1;
    w = &win1;
  } else if (holds(win2, n)) {
    last_win = 2;
    w = &win2;
  } else {
    // Replace the window used less recently; the one that served the latest get stays, so
    // its pointer stays valid.
    window_t& next = last_win == 2 ? win1 : win2;
    const window_t& other = last_win == 2 ? win2 : win1;
    if (next.first >= 0 && mode != 0) write_back(next);
    next.first = n;
    next.nrec = per_win;
    // The windows never hold the same record, or writing back a stale copy would undo a
    // change. A run that would reach into the other window ends right before it, cut at 0.
    const bool other_follows = n < other.first;
    const bool would_reach_it = static_cast<std::int64_t>(n) + per_win > other.first;
    if (other_follows && would_reach_it) {
      next.first = other.first - per_win;
      if (next.first < 0) {
        next.first = 0;
        next.nrec = static_cast<std::uint16_t>(other.first);
      }
    }
    next.offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(hdrlen) +
                                            static_cast<std::uint32_t>(next.first) * reclen);
    next.nbytes = static_cast<std::uint16_t>(next.nrec * reclen);
    load(next);
    last_win = &next == &win1 ? 1 : 2;
    w = &next;
  }
  return hand_out(*w, n);
}

void filen_t::load(window_t& w) {
  w.nread = static_cast<std::uint16_t>(w.nbytes - read_at(w.offset, w.buf, w.nbytes));
  note_cut(w.offset, w.nbytes, w.nread);
  // Records past the end of the file read as zeros, never as an earlier file's bytes.
  std::memset(w.buf + w.nread, 0, w.nbytes - w.nread);
  if (copies && w.seen) std::memcpy(w.seen, w.buf, w.nread);
  w.nused = 0;
}

std::int32_t filen_t::read_records(std::int32_t n, std::int32_t count, std::uint8_t* out) {
  if (handle == -1 || reclen == 0 || n < 0 || count <= 0) return 0;
  const std::int64_t start = hdrlen + static_cast<std::int64_t>(n) * reclen;
  std::int64_t fits = (INT32_MAX - start) / reclen;
  if (fits < count) count = static_cast<std::int32_t>(fits < 0 ? 0 : fits);
  const std::int64_t bytes = static_cast<std::int64_t>(count) * reclen;
  platform::error_t why = 0;
  const auto got = static_cast<std::int64_t>(host.read_block_at(
      handle, static_cast<std::int32_t>(start), out, static_cast<std::size_t>(bytes), why));
  if (why != 0 && read_failure == 0) read_failure = why;
  note_cut(start, bytes, got);
  return static_cast<std::int32_t>(got / reclen);
}

void filen_t::note_cut(std::int64_t offset, std::int64_t asked, std::int64_t got) {
  const std::int64_t held = found_size - offset;
  if (held > 0 && got < (held < asked ? held : asked)) cut_short = true;
}

void filen_t::write_back(window_t& w) {
  // Only the bytes the file supplied, and only when a caller changed them: a record file
  // never writes a byte it did not read (records past the end are never appended, and a file
  // that shrank while it was read is not grown back with zeros), and a window as it was read
  // is not written at all.
  if (w.nread == 0) return;
  if (w.seen && (!copies || std::memcmp(w.buf, w.seen, w.nread) == 0)) return;
  write_at(w.offset, w.buf, w.nread);
}

void filen_t::write_back_header() {
  // Only the bytes the file supplied: a file shorter than its header is never lengthened.
  if (hdr_read > 0 && (!hdr_seen || (copies && std::memcmp(hdr, hdr_seen, hdr_read) != 0)))
    write_at(0, hdr, hdr_read);
}

std::int32_t filen_t::end_offset() const {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(hdrlen) +
                                   static_cast<std::uint32_t>(nrecs) * reclen);
}

std::uint16_t filen_t::read_at(std::int32_t offset, void* buf, std::uint16_t count) {
  if (handle == -1) return count;
  if (count == 0) return 0;
  platform::error_t why = 0;
  const std::uint16_t got = host.read_at(handle, offset, buf, count, why);
  if (why != 0 && read_failure == 0) read_failure = why;
  return static_cast<std::uint16_t>(count - got);
}

std::uint16_t filen_t::write_at(std::int32_t offset, const void* buf, std::uint16_t count) {
  if (handle == -1) return count;
  // Never past the last record, the size the file had at open, or the size it has now.
  std::int32_t end = end_offset();
  if (found_size < end) end = found_size;
  const std::int32_t now = host.seek(handle, 0, platform::from::end);
  if (now >= 0 && now < end) end = now;
  if (offset >= end) return count;
  if (static_cast<std::int64_t>(offset) + count > end) {
    count = static_cast<std::uint16_t>(end - offset);
  }
  if (count == 0) return 0;
  return static_cast<std::uint16_t>(count - host.write_at(handle, offset, buf, count));
}

void filen_t::fatal(std::int16_t number) {
  host.console().out().print("\n\n Class filen_t fatal error (number %d)\n\n", number);
  platform::end(host, number);
}

}  // namespace record_file
