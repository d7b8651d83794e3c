#include "record_file/read_ahead.h"

#include <cstdint>

namespace record_file {

read_ahead_t::read_ahead_t(platform::io_thread_t& thread, std::uint8_t* block, std::size_t bytes)
    : io(thread), buffer(block), half(bytes / 2) {
  for (int i = 0; i < 2; ++i) {
    chunks[i].run = read_chunk;
    chunks[i].owner = this;
    chunks[i].bytes = buffer + static_cast<std::size_t>(i) * half;
  }
}

void read_ahead_t::read_chunk(platform::io_task_t& task) {
  auto& c = static_cast<chunk_t&>(task);
  const read_ahead_t& o = *c.owner;
  c.whole = o.file->read_records(c.first, c.count, c.bytes);
  // Left to the thread that takes the records when this one has more to do.
  c.was_visited = o.visit && c.whole > 0 && !o.io.tasks_waiting();
  c.visited = c.was_visited ? o.visit(o.io_context, c.bytes, c.whole) : 0;
}

bool read_ahead_t::begin(filen_t& records, std::int32_t count, visitor_t visitor, void* io_visits,
                         void* own_visits) {
  end();
  const std::uint16_t reclen = records.record_length();
  const std::size_t per_chunk = reclen ? half / reclen : 0;
  if (per_chunk == 0) return false;
  // As many records as a chunk holds, where that fits a count.
  per = per_chunk > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(per_chunk);
  file = &records;
  visit = visitor;
  io_context = io_visits;
  own = own_visits;
  total = count;
  asked = 0;
  sum = 0;
  current = 0;
  refill(chunks[0], true);
  refill(chunks[1], false);
  return true;
}

void read_ahead_t::refill(chunk_t& c, bool wake) {
  c.first = asked;
  c.count = total - asked < per ? total - asked : per;
  c.whole = 0;
  c.visited = 0;
  c.was_visited = false;
  c.tallied = false;
  if (c.count <= 0) {
    c.count = 0;
    return;
  }
  asked += c.count;
  // Behind another chunk, one that can wait for the thread's next wake.
  if (wake) {
    io.start(c);
  } else {
    io.start_later(c);
  }
}

const std::uint8_t* read_ahead_t::get_run(std::int32_t n, std::int32_t most, std::int32_t& count) {
  count = 0;
  chunk_t* c = &chunks[current];
  io.wait(*c);
  if (c->count > 0 && n == c->first + c->count) {
    // The chunk is handed out to its end: it reads the records after the other's meanwhile.
    refill(*c, false);
    current ^= 1;
    c = &chunks[current];
    io.wait(*c);
  }
  if (c->count == 0 || n < c->first || n >= c->first + c->whole || most <= 0) return nullptr;
  std::int32_t run = c->first + c->whole - n;
  if (run > most) run = most;
  count = run;
  if (!c->tallied) {
    if (visit && !c->was_visited) c->visited = visit(own, c->bytes, c->whole);
    sum += c->visited;
    c->tallied = true;
  }
  return c->bytes + static_cast<std::size_t>(n - c->first) * file->record_length();
}

void read_ahead_t::end() {
  io.wait(chunks[0]);
  io.wait(chunks[1]);
}

}  // namespace record_file
