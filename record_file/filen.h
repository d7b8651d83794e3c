#pragma once

#include <cstdint>

#include "platform/host.h"

namespace record_file {

// A file of a fixed-length header followed by fixed-length records, read through two windows
// of consecutive records. One object serves one file at a time and may be opened on another.
// In any mode other than 0 the header and the loaded windows go back to the file when a
// window is replaced and when the file is closed, so changes made through the pointers reach
// the file; bytes that are as they were read are not written again.
//
// All buffers are allocated at construction and owned until destruction; open, get and close
// allocate nothing. Conditions that cannot be handed back end the program through fatal.
class filen_t {
 public:
  // open
  static constexpr std::int16_t opened = 0;
  static constexpr std::int16_t cannot_open = 1;
  // The file opened, but its size or its header could not be read (see read_error); it is
  // closed again.
  static constexpr std::int16_t cannot_read = 2;
  // fatal error numbers, which are also the exit status
  static constexpr std::int16_t no_window1 = 1;
  static constexpr std::int16_t no_window2 = 2;
  static constexpr std::int16_t no_header_buffer = 4;
  static constexpr std::int16_t header_too_long = 6;
  static constexpr std::int16_t window1_released = 11;
  static constexpr std::int16_t window2_released = 12;
  static constexpr std::int16_t header_released = 13;

  static constexpr std::uint16_t header_capacity = 512;
  static constexpr int open_attempts = 1000;
  static constexpr std::size_t name_capacity = 256;  // 255 characters and the NUL

  // In the owner's storage. Allocates window 1, window 2 and the header buffer, in that
  // order, then the copies that tell changed bytes from read ones; without memory for those
  // the header and windows are written back whole (as read) in modes other than 0.
  // With fatal_errors false, memory that cannot be had is no fatal error: the object is made
  // without buffers (usable() false) and every open fails.
  explicit filen_t(std::uint16_t winsize, platform::host_t& host = platform::default_host(),
                   bool fatal_errors = true);
  ~filen_t();
  filen_t(const filen_t&) = delete;
  filen_t& operator=(const filen_t&) = delete;

  // On the host's heap; nullptr, with no message, when the host has no memory for the object.
  static filen_t* make(std::uint16_t winsize, platform::host_t& host = platform::default_host());
  // Destroys an object from make and releases its memory, last.
  static void destroy(filen_t* f);
  // The work of destruction: close, then release the buffers. The destructor calls it; a
  // second call (an explicit one followed by the destructor's) is fatal error 11.
  void dispose();

  // Closes the file held, then opens the file of exactly this name with the access mode (0 read
  // only, 2 read and write). hdrlen above 512 is fatal error 6. A name of more than 255
  // characters cannot be opened. The platform's open is tried up to 1000 times (only while it
  // fails for a reason that may pass, after retry_transient_only).
  std::int16_t open(const char* name, std::uint16_t hdrlen, std::uint16_t reclen,
                    std::int16_t mode);
  // Writes back (mode other than 0) and closes; always 0. Nothing happens with no file open.
  std::int16_t close();

  // Record n's reclen bytes inside a window, valid through the next get on this object; the
  // record count grows to n + 1 when n is at or past it. nullptr, touching nothing, when no
  // file is open, n is negative, the record length is 0 or above the window size, or the
  // record would end past offset 2^31 - 1. Bytes past the end of the file read as zeros.
  std::uint8_t* get(std::int32_t n) {
    // The common case inline: the window that served the latest get holds n, as it does for
    // every record of a forward scan but one a window. Since the windows never hold the same
    // record, asking it first finds the same window as asking window 1 first.
    window_t& recent = last_win == 1 ? win1 : win2;
    if (handle != -1 && n < nrecs && holds(recent, n)) return hand_out(recent, n);
    return get_other(n);
  }
  // As get(n), for up to most records from n that lie one after the other in one window:
  // gives the pointer to record n (nullptr as get does) and sets count to how many of them
  // follow it there, reclen bytes apart, all valid through the next get on this object. count
  // is 1 at least when the pointer is not null, and never reaches past the record count.
  //
  // Unlike get, a run holds only records the file supplied whole: nullptr, count 0, for a
  // record past what the window could read (a file shorter than it was at open, see
  // shrank).
  std::uint8_t* get_run(std::int32_t n, std::int32_t most, std::int32_t& count) {
    count = 0;
    std::uint8_t* rec = get(n);
    if (!rec || most <= 0) return rec;
    window_t& w = last_win == 1 ? win1 : win2;
    const std::int32_t read_whole = w.first + w.nread / reclen;
    if (n >= read_whole) return nullptr;
    std::int32_t run = read_whole - n;
    if (run > most) run = most;
    if (run > nrecs - n) run = nrecs - n;
    count = run;
    hand_out(w, n + run - 1);
    return rec;
  }
  // Reads records n to n + count - 1 into out (count records' bytes, the caller's) as windows
  // would read them, without touching a window: gives how many of them, from n on, the file
  // supplied whole. A read that fails, or gets less than the file held at open, is noted as a
  // window's is (read_error, shrank). Records that would end past offset 2^31 - 1 are not read.
  // Another thread may make the call while this one leaves the object alone.
  std::int32_t read_records(std::int32_t n, std::int32_t count, std::uint8_t* out);
  // The header buffer (512 bytes), valid for the object's lifetime; holds the header of the
  // file last opened, bytes the file did not supply as zeros.
  std::uint8_t* header() { return hdr; }

  [[noreturn]] void fatal(std::int16_t number);

  // What the open file holds: its record count (the whole records after the header, 0 or less
  // for a file shorter than its header; grown by get) and how many header bytes it supplied.
  [[nodiscard]] std::int32_t records() const { return nrecs; }
  [[nodiscard]] std::uint16_t header_bytes_read() const { return hdr_read; }
  [[nodiscard]] bool is_open() const { return handle != -1; }
  // The record length the file was opened with.
  [[nodiscard]] std::uint16_t record_length() const { return reclen; }
  // false for an object made without the memory for its buffers (see the constructor).
  [[nodiscard]] bool usable() const { return !no_memory; }
  // Whether a read of the open file got less than the file held when it was opened: another
  // program cut it short meanwhile. The bytes it lacks read as zeros through get.
  [[nodiscard]] bool shrank() const { return cut_short; }
  // The system's reason for the first read of the file last opened that failed (its size,
  // its header or a window), 0 when none did. Like a file cut short, a window that could not
  // be read whole hands out only the records it read (get_run); the bytes it lacks read as
  // zeros through get.
  [[nodiscard]] platform::error_t read_error() const { return read_failure; }
  // The reason the latest open failed (the host's, ENOMEM for an object without its buffers,
  // read_error for cannot_read); 0 after one that succeeded.
  [[nodiscard]] platform::error_t open_error() const { return open_failure; }
  [[nodiscard]] const char* name() const { return fname; }

  // From the next open on, a failed open is tried again only while the host says its error
  // may pass (an interrupted call, a file held by another program): a missing file fails at
  // once. The old program tried every failure again.
  void retry_transient_only(bool on) { transient_only = on; }
  // The caller's word that it changes no byte it is handed, the header's included: the header
  // and the windows are then not copied to tell changes from read bytes, and none goes back to
  // the file (a mode-2 open is only the open). Without the copies' memory they go back whole
  // as read, as ever. Holds from the next open on.
  void promise_no_changes(bool on) { unchanged = on; }

 private:
  // Both give the count minus the bytes transferred; write_at never writes at or past
  // hdrlen + nrecs x reclen, the size the file had at open or the size it has now, and cuts a
  // write that would reach past them.
  std::uint16_t read_at(std::int32_t offset, void* buf, std::uint16_t count);  // notes a failure
  std::uint16_t write_at(std::int32_t offset, const void* buf, std::uint16_t count);

  struct window_t {
    std::uint8_t* buf;
    std::int32_t first;   // negative: the window is empty
    std::int32_t offset;  // hdrlen + first x reclen
    std::uint16_t nrec;
    std::uint16_t nbytes;
    // What tells a caller's change from the bytes that were read: the file supplied the
    // first nread bytes, copied to seen; records up to first + nused - 1 were handed out.
    std::uint8_t* seen;
    std::uint16_t nread;
    std::uint16_t nused;
  };

  // Whether the window holds record n; n - first is only formed once it cannot overflow.
  static bool holds(const window_t& w, std::int32_t n) {
    return w.first >= 0 && n >= w.first && n - w.first < w.nrec;
  }
  std::uint8_t* hand_out(window_t& w, std::int32_t n) {
    // Records up to the highest one handed out may go back to the file (an append).
    const auto index = static_cast<std::uint16_t>(n - w.first);
    if (index >= w.nused) w.nused = static_cast<std::uint16_t>(index + 1);
    return w.buf + static_cast<std::size_t>(index) * reclen;
  }
  // get for a record the latest window does not hold.
  std::uint8_t* get_other(std::int32_t n);
  void load(window_t& w);
  // Notes a read of asked bytes at offset that got only got of what the file held at open:
  // another program cut it meanwhile.
  void note_cut(std::int64_t offset, std::int64_t asked, std::int64_t got);
  void write_back(window_t& w);
  void write_back_header();
  [[nodiscard]] std::int32_t end_offset() const;
  void mark_empty(window_t& w);

  window_t win1;
  window_t win2;
  std::uint16_t per_win;
  std::uint16_t reclen;
  std::uint16_t winsize;
  std::uint8_t* hdr;
  std::uint16_t hdrlen;
  std::uint16_t hdrmax;
  char fname[name_capacity];
  std::int16_t handle;
  std::int16_t mode;
  std::int16_t last_win;
  std::int32_t nrecs;
  std::uint8_t* hdr_seen;
  std::uint16_t hdr_read;
  bool transient_only = false;
  bool unchanged = false;       // promise_no_changes
  bool copies = false;          // this file's header and windows are copied to tell changes
  std::int32_t found_size = 0;  // the file's size at open
  bool cut_short = false;       // a read got less than the file held at open
  platform::error_t read_failure = 0;
  platform::error_t open_failure = 0;
  bool no_memory = false;  // made without its buffers
  platform::host_t& host;
};

}  // namespace record_file
