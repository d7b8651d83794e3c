#include "export/parallel_runner.h"

#include <cstring>
#include <new>

namespace csv_export {
namespace {

// A job run apart from the walk does not know what earlier securities left in the date buffer.
void reset_state(job_t& job) {
  job.state = csv::csv_state_t{};
  job.state.date_known = false;
}

}  // namespace

parallel_runner_t::parallel_runner_t(unsigned count) : thread_count(count ? count : 1) {}

parallel_runner_t::~parallel_runner_t() { stop(); }

bool parallel_runner_t::queue_t::make(std::size_t n) {
  slots.reset(new (std::nothrow) job_t*[n]);
  capacity = slots ? n : 0;
  clear();
  return slots != nullptr;
}

void parallel_runner_t::start(work_t& work) {
  oldest = 0;
  in_ring = 0;
  started = 0;
  ring_size = 0;
  stopping = false;
  own.emplace(work.host(), work.price_window(), work.block_size(), work.fatal_errors(),
              work.io_thread());
  // As many threads as there is memory for: their jobs, the queue and their bookkeeping, each
  // had without an exception or none at all.
  unsigned wanted = thread_count;
  for (; wanted > 0; wanted /= 2) {
    const std::size_t jobs = 2 * std::size_t{wanted};
    ring.reset(new (std::nothrow) job_t[jobs]);
    workers.reset(new (std::nothrow) std::unique_ptr<worker_t>[wanted]);
    starts.reset(new (std::nothrow) thread_start_t[wanted]);
    threads.reset(new (std::nothrow) platform::thread_t[wanted]);
    if (ring && workers && starts && threads && queue.make(jobs)) {
      ring_size = jobs;
      break;
    }
    ring.reset();
    workers.reset();
    starts.reset();
    threads.reset();
  }
  // With no memory even for one thread's (ring_size 0), the walk converts alone, in its one job.
  capacity = wanted;
  idle = 0;
  told_fewer = false;
  if (capacity < thread_count) {
    told_fewer = true;
    work.fewer_threads(static_cast<unsigned>(capacity), thread_count);
  }
  // The first thread at once; the others as work waits for them.
  if (capacity > 0) start_one(work);
}

bool parallel_runner_t::start_one(work_t& work) {
  constexpr std::size_t stack_bytes = std::size_t{2} << 20;
  const std::size_t i = started;
  bool ok = i < capacity;
  if (ok) {
    // A thread's worker is a help, never a need: memory it cannot have means one thread
    // fewer, not the end of a run whose own worker has what it needs.
    workers[i].reset(new (std::nothrow)
                         worker_t(work.host(), work.price_window(), work.block_size(),
                                  /*fatal_errors=*/false, work.io_thread()));
    ok = workers[i] && workers[i]->usable();
  }
  if (ok) {
    starts[i] = {this, &work, workers[i].get()};
    ok = platform::start_thread(threads[i], thread_entry, &starts[i], stack_bytes);
  }
  if (!ok) {
    if (i < capacity) workers[i].reset();
    capacity = i;  // no more are tried
    if (!told_fewer) {
      told_fewer = true;
      work.fewer_threads(static_cast<unsigned>(i), thread_count);
    }
    return false;
  }
  ++started;
  return true;
}

void parallel_runner_t::thread_entry(void* start) {
  const auto& s = *static_cast<thread_start_t*>(start);
  s.runner->thread_main(*s.work, *s.worker);
}

void parallel_runner_t::thread_main(work_t& work, worker_t& worker) {
  for (;;) {
    job_t* job = nullptr;
    {
      std::unique_lock<std::mutex> hold(lock);
      ++idle;
      work_ready.wait(hold, [this] { return stopping || !queue.empty(); });
      --idle;
      if (queue.empty()) return;
      job = queue.pop_front();
      job->stage.store(running);
    }
    work.convert(*job, worker, job->state, &cancel);
    // Not held to the next job: the handles are wanted by the jobs beside it.
    worker.prices.close();
    {
      std::lock_guard<std::mutex> hold(lock);
      job->stage.store(done);
    }
    job_done.notify_all();
  }
}

job_t& parallel_runner_t::next_job(work_t& work) {
  if (ring_size == 0) return alone;
  if (in_ring == ring_size) finish_oldest(work);
  job_t& job = ring[(oldest + in_ring) % ring_size];
  return job;
}

void parallel_runner_t::submit(work_t& work, job_t& job) {
  if (started == 0) {
    // No thread could be started: the walk's own converts, as the plain runner does.
    work.convert(job, *own, work.run_state(), nullptr);
    work.finish(job);
    return;
  }
  reset_state(job);
  bool waits = false;
  {
    std::lock_guard<std::mutex> hold(lock);
    job.stage.store(queued);
    queue.push_back(&job);
    ++in_ring;
    waits = queue.size() > idle;
  }
  work_ready.notify_one();
  if (waits && started < capacity) start_one(work);
}

void parallel_runner_t::finish_oldest(work_t& work) {
  job_t& job = ring[oldest];
  {
    std::unique_lock<std::mutex> hold(lock);
    job_done.wait(hold, [&job] { return job.stage.load() == done; });
  }
  if (job.cancelled || job.write_failed() || job.lacked_handles(work.host())) {
    run_again(work, job);
  } else if (job.state.depends_on_earlier) {
    redo_alone(work, job);
    // Run beside the later jobs, it may have lacked what they hold: then again, alone.
    if (job.write_failed() || job.lacked_handles(work.host())) run_again(work, job);
  } else if (job.state.date_known) {
    // Its rows wrote the date buffer whole: what follows sees what they left.
    std::memcpy(work.run_state().date_number, job.state.date_number, sizeof job.state.date_number);
  }
  work.finish(job);
  job.stage.store(free_slot);
  oldest = (oldest + 1) % ring_size;
  --in_ring;
}

// Runs the oldest job again on the walk's thread with the date buffer the walk has, as the
// plain runner would have run it. The jobs after it go on: they read nothing it leaves on disk,
// and what they read of the date buffer is settled at their own turn.
void parallel_runner_t::redo_alone(work_t& work, job_t& job) {
  if (job.written) work.host().remove(job.temp);
  job.clear_results();
  work.convert(job, *own, work.run_state(), nullptr);
  own->prices.close();
}

// Runs the oldest job again on the walk's thread, as the plain runner would have run it: the
// jobs after it are called back (the queued ones taken out, the running ones stopped), their
// files removed, and queued again once it is done.
void parallel_runner_t::run_again(work_t& work, job_t& job) {
  cancel.store(true);
  {
    std::unique_lock<std::mutex> hold(lock);
    for (std::size_t k = 0; k < queue.size(); ++k) queue[k]->stage.store(waiting);
    queue.clear();
    job_done.wait(hold, [this] {
      for (std::size_t k = 1; k < in_ring; ++k)
        if (ring[(oldest + k) % ring_size].stage.load() == running) return false;
      return true;
    });
  }
  cancel.store(false);
  platform::host_t& host = work.host();
  for (std::size_t k = 0; k < in_ring; ++k) {
    job_t& later = ring[(oldest + k) % ring_size];
    if (later.written) host.remove(later.temp);
    later.clear_results();
  }
  work.convert(job, *own, work.run_state(), nullptr);
  own->prices.close();
  {
    std::lock_guard<std::mutex> hold(lock);
    for (std::size_t k = 1; k < in_ring; ++k) {
      job_t& later = ring[(oldest + k) % ring_size];
      reset_state(later);
      later.stage.store(queued);
      queue.push_back(&later);
    }
  }
  work_ready.notify_all();
}

void parallel_runner_t::drain(work_t& work) {
  while (in_ring > 0) finish_oldest(work);
  stop();
}

void parallel_runner_t::stop() {
  {
    std::lock_guard<std::mutex> hold(lock);
    stopping = true;
  }
  work_ready.notify_all();
  for (std::size_t i = 0; i < started; ++i) platform::join_thread(threads[i]);
  started = 0;
  threads.reset();
  starts.reset();
  workers.reset();
  own.reset();
}

}  // namespace csv_export
