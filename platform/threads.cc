#include "platform/threads.h"

#include <pthread.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/text_stream.h"

namespace platform {
namespace {

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t), "a thread's handle fits");

struct start_t {
  void (*entry)(void*);
  void* arg;
};

void* run(void* p) {
  const start_t s = *static_cast<start_t*>(p);
  delete static_cast<start_t*>(p);
  s.entry(s.arg);
  return nullptr;
}

}  // namespace

bool start_thread(thread_t& t, void (*entry)(void*), void* arg, std::size_t stack_bytes) {
  auto* start = new (std::nothrow) start_t{entry, arg};
  if (!start) return false;
  pthread_attr_t attr;
  const bool have_attr = ::pthread_attr_init(&attr) == 0;
  if (have_attr) ::pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  const bool started = ::pthread_create(&thread, have_attr ? &attr : nullptr, run, start) == 0;
  if (have_attr) ::pthread_attr_destroy(&attr);
  if (!started) {
    delete start;
    return false;
  }
  std::memcpy(&t.handle, &thread, sizeof thread);
  return true;
}

void join_thread(const thread_t& t) {
  pthread_t thread{};
  std::memcpy(&thread, &t.handle, sizeof thread);
  ::pthread_join(thread, nullptr);
}

namespace {

// Writes the blocks handed to it, one at a time, on its own thread.
class writer_thread_t final : public block_writer_t {
 public:
  bool begin() {
    if (!start_thread(thread, run, this, std::size_t{256} << 10)) return false;
    running = true;
    return true;
  }
  ~writer_thread_t() {
    if (!running) return;
    {
      const std::lock_guard<std::mutex> hold(lock);
      stopping = true;
    }
    changed.notify_all();
    join_thread(thread);
  }
  writer_thread_t() = default;
  writer_thread_t(const writer_thread_t&) = delete;
  writer_thread_t& operator=(const writer_thread_t&) = delete;

  void start(host_t& h, std::int16_t handle, const char* bytes, std::size_t n) override {
    {
      const std::lock_guard<std::mutex> hold(lock);
      host = &h;
      file = handle;
      block = bytes;
      size = n;
      written = 0;
      pending = true;
      done = false;
    }
    changed.notify_all();
  }

  std::size_t wait(error_t& why) override {
    std::unique_lock<std::mutex> hold(lock);
    why = 0;
    if (!pending) return 0;
    changed.wait(hold, [this] { return done; });
    pending = false;
    why = reason;
    return written;
  }

 private:
  static void run(void* self) { static_cast<writer_thread_t*>(self)->loop(); }
  void loop() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      changed.wait(hold, [this] { return stopping || (pending && !done); });
      if (stopping && !(pending && !done)) return;
      host_t* h = host;
      const std::int16_t f = file;
      const char* b = block;
      const std::size_t n = size;
      hold.unlock();
      const std::size_t k = h->write_block(f, b, n);
      const error_t why = k == n ? 0 : h->last_error();
      hold.lock();
      written = k;
      reason = why;
      done = true;
      changed.notify_all();
    }
  }

  std::mutex lock;
  std::condition_variable changed;
  thread_t thread;
  bool running = false;
  bool stopping = false;
  bool pending = false;  // a block was started and not yet waited for
  bool done = false;     // and it is written
  host_t* host = nullptr;
  std::int16_t file = -1;
  const char* block = nullptr;
  std::size_t size = 0;
  std::size_t written = 0;
  error_t reason = 0;
};

}  // namespace

block_writer_t* new_block_writer() {
  auto* w = new (std::nothrow) writer_thread_t;
  if (w && !w->begin()) {
    delete w;
    return nullptr;
  }
  return w;
}

void delete_block_writer(block_writer_t* writer) {
  delete static_cast<writer_thread_t*>(writer);
}

}  // namespace platform
