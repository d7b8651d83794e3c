#include "platform/threads.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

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

// How long a thread of the pair spins for the other before it sleeps. The waits between a
// converting thread and its I/O thread are mostly a block's read or write, well under a
// millisecond, and a sleep costs more than that: the wake is a system call for the one and a
// rescheduling for the other (a one-thread run of a big directory made 22,000 futex calls, and
// spun, it takes about a tenth less time). An I/O thread is only started where a processor is
// spare for it, so the spin takes no other thread's turn; a longer wait sleeps as before.
constexpr std::chrono::microseconds spin_limit{1000};

// One step of a spin, told to the processor where it has a way to be told.
inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  asm volatile("yield");
#endif
}

// Spins until ready() or spin_limit has passed; ready()'s last answer.
template <typename Ready>
bool spin_until(Ready ready) {
  using clock = std::chrono::steady_clock;
  const clock::time_point until = clock::now() + spin_limit;
  for (;;) {
    // The clock is read now and then: a read of it costs many steps.
    for (int i = 0; i < 64; ++i) {
      if (ready()) return true;
      spin_pause();
    }
    if (clock::now() >= until) return ready();
  }
}

// Runs the tasks handed to it, in order, on its own thread. One thread starts them: a ring of
// the tasks between the two, read and written without a lock. Either side takes the lock only
// to sleep, and to wake the other where it sleeps: a flag each side sets before it looks a last
// time, and the other reads after its change, so that no wake is lost and none is paid for
// while both work.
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
    enqueue(nullptr);
    wake_thread();
    join_thread(thread);
  }
  task_thread_t() = default;
  task_thread_t(const task_thread_t&) = delete;
  task_thread_t& operator=(const task_thread_t&) = delete;

  void start(io_task_t& task) override {
    begin_task(task);
    wake_thread();
  }
  void start_later(io_task_t& task) override { begin_task(task); }

  [[nodiscard]] bool tasks_waiting() const override {
    return tail.load(std::memory_order_acquire) != head.load(std::memory_order_relaxed);
  }

  void wait(io_task_t& task) override {
    if (!task.started) return;
    if (task.done.load(std::memory_order_acquire) == 0) {
      // The task may be one queued without a wake.
      wake_thread();
    }
    if (!spin_until([&] { return task.done.load(std::memory_order_acquire) != 0; })) {
      std::unique_lock<std::mutex> hold(lock);
      waiters.fetch_add(1);
      while (task.done.load() == 0) finished.wait(hold);
      waiters.fetch_sub(1);
    }
    task.started = false;
  }

 private:
  static constexpr unsigned capacity = 16;

  void begin_task(io_task_t& task) {
    task.done.store(0, std::memory_order_relaxed);
    task.started = true;
    enqueue(&task);
  }
  void enqueue(io_task_t* task) {
    const unsigned t = tail.load(std::memory_order_relaxed);
    // A full ring waits for the thread to take the oldest (the ring holds more than a
    // converting thread ever has queued).
    while (t - head.load(std::memory_order_acquire) >= capacity) {
      wake_thread();
      std::this_thread::yield();
    }
    ring[t % capacity] = task;
    tail.store(t + 1);
  }
  void wake_thread() {
    if (sleeping.load() == 0) return;
    const std::lock_guard<std::mutex> hold(lock);
    queued.notify_one();
  }

  static void run(void* self) { static_cast<task_thread_t*>(self)->loop(); }
  void loop() {
    for (unsigned h = 0;;) {
      if (!spin_until([&] { return h != tail.load(std::memory_order_acquire); })) {
        std::unique_lock<std::mutex> hold(lock);
        sleeping.store(1);
        while (h == tail.load()) queued.wait(hold);
        sleeping.store(0);
        continue;
      }
      io_task_t* task = ring[h % capacity];
      ++h;
      head.store(h, std::memory_order_release);
      if (!task) return;
      task->run(*task);
      task->done.store(1);
      if (waiters.load() != 0) {
        const std::lock_guard<std::mutex> hold(lock);
        finished.notify_all();
      }
    }
  }

  thread_t thread;
  bool running = false;
  io_task_t* ring[capacity] = {};
  std::atomic<unsigned> tail{0};  // tasks queued, by the starting thread
  std::atomic<unsigned> head{0};  // tasks taken, by this one
  std::mutex lock;
  std::condition_variable queued;    // this thread's sleep
  std::condition_variable finished;  // a waiter's
  std::atomic<int> sleeping{0};
  std::atomic<int> waiters{0};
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
