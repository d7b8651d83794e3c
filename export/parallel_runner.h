#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

#include "export/export_jobs.h"
#include "platform/threads.h"

namespace csv_export {

// Converts securities on several threads and finishes them in entry order, so that a run
// gives what the plain runner gives: the same files and bytes, the same messages in the same
// order, the same status. Two things can tie a security to those before it, and both are
// settled by running it again in turn. Its first rows read the run-wide date buffer before
// writing it whole (a date number of fewer than 8 digits): only it is run again. Or its CSV
// could not be written, or its files opened, for want of what the jobs beside it hold (a full
// disk with later jobs' files on it is not the disk the plain runner would have seen; the
// handles they hold): every later job is called back first. No worker keeps a price file open
// between its jobs. Memory is fixed per thread: a worker each, and two jobs each in flight. A
// thread that cannot be started (or given its worker) is done without: the run goes on with
// those that could, down to the walk's own thread, and tells once; so is memory that cannot be
// had for the jobs and workers of every thread asked for (nothing here throws bad_alloc).
// Threads start as work waits: a job queued while every thread is busy starts one more, up to
// the count asked for, so that a small directory does not pay for threads it cannot use.
class parallel_runner_t final : public job_runner_t {
 public:
  explicit parallel_runner_t(unsigned threads);
  ~parallel_runner_t() override;
  parallel_runner_t(const parallel_runner_t&) = delete;
  parallel_runner_t& operator=(const parallel_runner_t&) = delete;

  void start(work_t& work) override;
  job_t& next_job(work_t& work) override;
  void submit(work_t& work, job_t& job) override;
  void drain(work_t& work) override;

 private:
  enum stage_t : int { free_slot, queued, running, done, waiting };

  struct thread_start_t {
    parallel_runner_t* runner;
    work_t* work;
    worker_t* worker;
  };
  static void thread_entry(void* start);
  void thread_main(work_t& work, worker_t& worker);
  void finish_oldest(work_t& work);
  void run_again(work_t& work, job_t& job);
  // Starts one more thread, with its worker; false, told once, when it cannot be had.
  bool start_one(work_t& work);
  void redo_alone(work_t& work, job_t& job);
  void stop();

  // The jobs waiting for a thread, in entry order: a ring of the ring's size.
  class queue_t {
   public:
    bool make(std::size_t capacity);
    [[nodiscard]] bool empty() const { return count == 0; }
    [[nodiscard]] std::size_t size() const { return count; }
    job_t* operator[](std::size_t i) const { return slots[(head + i) % capacity]; }
    void push_back(job_t* job) { slots[(head + count++) % capacity] = job; }
    job_t* pop_front() {
      job_t* job = slots[head];
      head = (head + 1) % capacity;
      --count;
      return job;
    }
    void clear() { head = count = 0; }

   private:
    std::unique_ptr<job_t*[]> slots;
    std::size_t capacity = 0;
    std::size_t head = 0;
    std::size_t count = 0;
  };

  unsigned thread_count;
  std::unique_ptr<job_t[]> ring;  // two jobs a thread
  std::size_t ring_size = 0;
  job_t alone;  // the walk's one job where memory for a ring could not be had
  std::size_t oldest = 0;
  std::size_t in_ring = 0;
  queue_t queue;
  std::mutex lock;
  std::condition_variable work_ready;
  std::condition_variable job_done;
  std::unique_ptr<std::unique_ptr<worker_t>[]> workers;  // one a thread
  std::optional<worker_t> own;  // the walk's, for the jobs run again in turn
  std::unique_ptr<thread_start_t[]> starts;
  std::unique_ptr<platform::thread_t[]> threads;
  std::size_t started = 0;   // threads running
  std::size_t capacity = 0;  // threads there is memory for: at most thread_count
  std::size_t idle = 0;      // threads waiting for a job (under lock)
  bool told_fewer = false;
  std::atomic<bool> cancel{false};
  bool stopping = false;
};

}  // namespace csv_export
