#include "platform/threads.h"

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <new>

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

// Runs the tasks handed to it, in order, on its own thread. One thread starts them: a ring of
// the tasks between the two, without a lock, and a thread that sleeps only when it has nothing
// to do. Every wait is on a counter of the two's (a futex where the system has them), and a
// notify costs a system call only where the other thread waits.
class task_thread_t final : public io_thread_t {
 public:
  bool begin() {
    if (!start_thread(thread, run, this, std::size_t{256} << 10)) return false;
    running = true;
    return true;
  }
  ~task_thread_t() {
    if (!running) return;
    // A task of none ends the thread, after those queued before it.
    put(nullptr);
    join_thread(thread);
  }
  task_thread_t() = default;
  task_thread_t(const task_thread_t&) = delete;
  task_thread_t& operator=(const task_thread_t&) = delete;

  void start(io_task_t& task) override {
    task.done.store(0, std::memory_order_relaxed);
    task.started = true;
    put(&task);
  }
  void start_later(io_task_t& task) override {
    task.done.store(0, std::memory_order_relaxed);
    task.started = true;
    enqueue(&task);
  }

  void wait(io_task_t& task) override {
    if (!task.started) return;
    if (task.done.load(std::memory_order_acquire) == 0) {
      // The task may be one queued without a wake.
      tail.notify_one();
      while (task.done.load(std::memory_order_acquire) == 0)
        task.done.wait(0, std::memory_order_acquire);
    }
    task.started = false;
  }

 private:
  static constexpr unsigned capacity = 16;

  void put(io_task_t* task) {
    enqueue(task);
    tail.notify_one();
  }
  void enqueue(io_task_t* task) {
    const unsigned t = tail.load(std::memory_order_relaxed);
    // A full ring waits for the thread to take the oldest.
    for (unsigned h = head.load(std::memory_order_acquire); t - h >= capacity;
         h = head.load(std::memory_order_acquire)) {
      tail.notify_one();
      head.wait(h, std::memory_order_acquire);
    }
    ring[t % capacity] = task;
    tail.store(t + 1, std::memory_order_release);
  }

  static void run(void* self) { static_cast<task_thread_t*>(self)->loop(); }
  void loop() {
    for (unsigned h = 0;;) {
      const unsigned t = tail.load(std::memory_order_acquire);
      if (h == t) {
        tail.wait(t, std::memory_order_acquire);
        continue;
      }
      io_task_t* task = ring[h % capacity];
      ++h;
      head.store(h, std::memory_order_release);
      head.notify_one();
      if (!task) return;
      task->run(*task);
      task->done.store(1, std::memory_order_release);
      task->done.notify_one();
    }
  }

  thread_t thread;
  bool running = false;
  io_task_t* ring[capacity] = {};
  std::atomic<unsigned> tail{0};  // tasks queued, by the starting thread
  std::atomic<unsigned> head{0};  // tasks taken, by this one
};

}  // namespace

io_thread_t* new_io_thread() {
  auto* t = new (std::nothrow) task_thread_t;
  if (t && !t->begin()) {
    delete t;
    return nullptr;
  }
  return t;
}

void delete_io_thread(io_thread_t* thread) { delete static_cast<task_thread_t*>(thread); }

}  // namespace platform
