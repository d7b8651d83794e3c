#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/threads.h"
#include "record_file/filen.h"

namespace record_file {

// Hands out the records of an open record file in order, a run at a time as its get_run does,
// while an I/O thread reads the ones that follow: the buffer holds two chunks, one handed out
// while the other is read. The file is read through read_records, so its read_error and shrank
// tell of these reads as of a window's, once end has returned.
class read_ahead_t {
 public:
  // buffer: the caller's, of bytes bytes, for the object's lifetime.
  read_ahead_t(platform::io_thread_t& io, std::uint8_t* buffer, std::size_t bytes);
  ~read_ahead_t() { end(); }
  read_ahead_t(const read_ahead_t&) = delete;
  read_ahead_t& operator=(const read_ahead_t&) = delete;

  // Work on a chunk's records that needs no order: the whole records read, and a context of
  // the thread that does it. Gives a count, summed in tally. The I/O thread does it right
  // after the read when no other task waits behind it; else the caller's thread when the chunk
  // is first handed out. Each has a context of its own, so that the two never share one.
  using visitor_t = std::int64_t (*)(void* context, const std::uint8_t* records,
                                     std::int32_t count);

  // Starts reading records 0 to count - 1 of the open file, each chunk visited where visit is
  // given (with io_context on the I/O thread, own_context on the caller's). false, nothing
  // started, when a chunk cannot hold a record of it. The file (and io_context) is the I/O
  // thread's until end: only this object's calls may touch it.
  bool begin(filen_t& file, std::int32_t count, visitor_t visit = nullptr,
             void* io_context = nullptr, void* own_context = nullptr);
  // As file.get_run(n, most, count), for n in order: the first record not yet handed out, or
  // one of the run handed out last. Valid through the next call. nullptr, count 0, for a record
  // the file did not supply whole, past the count begun with, or out of that order.
  const std::uint8_t* get_run(std::int32_t n, std::int32_t most, std::int32_t& count);
  // Waits for the reads still in flight; the file is then the caller's again.
  void end();
  // The sum of the visits of the chunks handed out (a record of each at least): the visits of
  // every record handed out, for a caller that, once it has a record of a chunk, takes all of
  // that chunk's or gives up on the file.
  [[nodiscard]] std::int64_t tally() const { return sum; }

 private:
  struct chunk_t : platform::io_task_t {
    read_ahead_t* owner = nullptr;
    std::uint8_t* bytes = nullptr;
    std::int32_t first = 0;
    std::int32_t count = 0;    // records asked for; 0: none
    std::int32_t whole = 0;    // supplied whole, once read
    std::int64_t visited = 0;  // what the visit gave
    bool was_visited = false;  // by the I/O thread
    bool tallied = false;      // added to sum
  };
  static void read_chunk(platform::io_task_t& task);
  // Starts reading the next records not yet asked for into the chunk; wake: at once.
  void refill(chunk_t& c, bool wake);

  platform::io_thread_t& io;
  filen_t* file = nullptr;
  visitor_t visit = nullptr;
  void* io_context = nullptr;  // the I/O thread's context of the visits
  void* own = nullptr;         // the caller's
  std::uint8_t* buffer;
  std::size_t half;
  chunk_t chunks[2];
  int current = 0;
  std::int32_t per = 0;  // records a chunk holds
  std::int32_t total = 0;
  std::int32_t asked = 0;  // records asked of the thread so far
  std::int64_t sum = 0;
};

}  // namespace record_file
