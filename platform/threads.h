#pragma once

// Threads of the programs' own, started with a stack of a fixed size: a converting thread needs
// little, and a fixed size keeps a thread start from failing for want of address space under a
// memory limit sooner than it must.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace platform {

// A started thread, until it is joined.
struct thread_t {
  std::uintptr_t handle = 0;
};

// Runs entry(arg) on a new thread of stack_bytes of stack (the system's default where it
// cannot be set); false, t untouched, when no thread could be started.
bool start_thread(thread_t& t, void (*entry)(void*), void* arg, std::size_t stack_bytes);
// Waits for a started thread to end.
void join_thread(const thread_t& t);

// A piece of work for an I/O thread: the owner derives from it and sets run, which the
// thread calls with the task. From start until wait returns the task is the thread's.
struct io_task_t {
  void (*run)(io_task_t& task) = nullptr;
  bool started = false;           // by start, until wait: the starting thread's own
  std::atomic<unsigned> done{0};  // run has returned
};

// A thread of the program's that runs the tasks handed to it one after another, in the order
// they were started: the reads and writes of a converting thread, done while it formats.
class io_thread_t {
 public:
  // Queues the task behind those started before it.
  virtual void start(io_task_t& task) = 0;
  // The same, for a task that can wait: a thread that sleeps is not woken for it (a wake costs
  // both threads a system call), but by the next start, or a wait that needs it.
  virtual void start_later(io_task_t& task) = 0;
  // Waits until the task has run; at once for one not started.
  virtual void wait(io_task_t& task) = 0;
  // For a task while it runs: whether others are queued behind it, so that work it may leave
  // to its starter is left when this thread is the one behind.
  [[nodiscard]] virtual bool tasks_waiting() const = 0;

 protected:
  ~io_thread_t() = default;
};

// An I/O thread of the program's, or nullptr where none can be had (no memory, no thread, a
// system without threads). Its tasks' host calls come from it while the starting thread goes on:
// they need a host whose calls may come from two threads at once. delete_io_thread runs the
// tasks still queued and ends the thread.
io_thread_t* new_io_thread();
void delete_io_thread(io_thread_t* thread);

}  // namespace platform
