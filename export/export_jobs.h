#pragma once

// The pieces of a run that a job runner sees: the work of one security (a job), what a thread
// needs to do it (a worker), and the walk's two calls for it. Only the driver and the runners
// include this.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "csv/csv_writer.h"
#include "data_directory/layout.h"
#include "export/reporter.h"
#include "plan/plan.h"
#include "platform/threads.h"
#include "record_file/filen.h"

namespace csv_export {

using platform::path_capacity;

// What converting one security needs of its own: the price-file object and the CSV block. One
// per converting thread, made before the walk begins.
struct worker_t {
  // fatal_errors: memory for the price-file object that cannot be had ends the program, as
  // in the old program; otherwise the worker is made unusable (usable() false). io_thread:
  // where a thread and the memory can be had, a thread of its own writes a CSV's full blocks
  // while the rows are formatted (two blocks of half the size), and reads the price file's
  // next records meanwhile (in half the size again).
  worker_t(platform::host_t& host, std::uint16_t window, std::size_t block_size,
           bool fatal_errors = true, bool io_thread = false);
  ~worker_t();
  worker_t(const worker_t&) = delete;
  worker_t& operator=(const worker_t&) = delete;
  [[nodiscard]] bool usable() const { return prices.usable(); }

  platform::host_t& host;
  record_file::filen_t prices;
  char* block;
  std::size_t block_size;
  // Should the host have no memory for the block, the work goes on in this one, only slower.
  char fallback[1024];
  // The thread that writes (and reads) behind the rows, the second block (of block_size) and
  // the records read ahead (read_ahead_size bytes): nullptr where the blocks are written as
  // they fill and the price file read as its records are formatted.
  platform::io_thread_t* io = nullptr;
  char* second = nullptr;
  std::uint8_t* read_ahead = nullptr;
  std::size_t read_ahead_size = 0;
  // The dates and times seen, for the count of invalid ones: made at the first count (in the
  // host's memory; without it each row is checked anew).
  csv::verdicts_t* verdicts = nullptr;
  csv::verdicts_t* io_verdicts = nullptr;  // the I/O thread's, for the chunks it counts
};

// One index entry and all that its conversion leaves for the walk to finish in entry order.
struct job_t {
  // Set by the walk before the job runs.
  data_directory::index_entry_t entry{};
  char price_open[path_capacity] = {};  // the name to open it by
  char price_path[path_capacity] = {};  // as the user sees it
  char price_name[32] = {};             // as the old program names it
  char csv_path[path_capacity] = {};    // where the file goes
  // What the walk decided from the entry alone; the job completes it with the files' facts,
  // which it keeps, so that a failure to put the CSV in place is decided by the plan too.
  plan::plan_t plan{};
  plan::security_facts_t facts{};

  // Set by the job.
  struct event_record_t {
    plan::fact_t what;
    platform::error_t why;
    std::int32_t count;
  };
  static constexpr int max_events = 8;
  event_record_t events[max_events] = {};
  int event_count = 0;
  bool written = false;  // a CSV was written to temp, closed, and waits to be put in place
  char temp[path_capacity] = {};
  std::int32_t rows = 0;
  // A survey's dates of the first and last row (see surveyed_t).
  std::int32_t first_date = 0, last_date = 0;
  // The run-wide date buffer as the job left it (for a job run apart from the walk).
  csv::csv_state_t state;

  // A runner's bookkeeping.
  std::atomic<int> stage{0};
  bool cancelled = false;

  // A job records a few events at most (the price file's faults, its invalid cells, a failed
  // write): they always fit.
  void record(plan::fact_t what, platform::error_t why = 0, std::int32_t count = 0) {
    if (event_count < max_events) events[event_count++] = {what, why, count};
  }
  [[nodiscard]] bool write_failed() const {
    for (int i = 0; i < event_count; ++i)
      if (events[i].what == plan::fact_t::cannot_write) return true;
    return false;
  }
  // Whether a file of the job could not be opened or made for want of handles, which the
  // jobs running beside it hold.
  [[nodiscard]] bool lacked_handles(platform::host_t& host) const {
    for (int i = 0; i < event_count; ++i)
      if (host.out_of_handles(events[i].why)) return true;
    return false;
  }
  // Forgets what a run of the job left, so that it can run again.
  void clear_results() {
    event_count = 0;
    written = false;
    temp[0] = 0;
    rows = 0;
    first_date = 0;
    last_date = 0;
    cancelled = false;
  }
};

// The walk's side of a job: convert (on any thread, with that thread's worker, the run-wide
// date buffer state of the caller's choosing; it may stop early when cancel becomes true),
// then finish (on the walk's thread, in entry order: put the CSV in place and tell).
class work_t {
 public:
  virtual void convert(job_t& job, worker_t& worker, csv::csv_state_t& state,
                       const std::atomic<bool>* cancel) = 0;
  virtual void finish(job_t& job) = 0;
  // The run-wide date buffer state as the walk has it up to the last finished job.
  virtual csv::csv_state_t& run_state() = 0;
  virtual platform::host_t& host() = 0;
  // What each worker is made with.
  virtual std::uint16_t price_window() = 0;
  virtual std::size_t block_size() = 0;
  virtual bool fatal_errors() = 0;
  virtual bool io_thread() = 0;
  // The runner could start only started of the wanted threads (0: it converts on the walk's).
  virtual void fewer_threads(unsigned started, unsigned wanted) = 0;

 protected:
  ~work_t() = default;
};

// Runs the jobs of a walk: submit in entry order, then drain. The plain runner converts and
// finishes each job at once; a parallel one converts several at a time and finishes them in
// order, with the same outcome.
class job_runner_t {
 public:
  virtual ~job_runner_t() = default;
  // Before the first job, once the index files are open: what the jobs run on is made here.
  virtual void start(work_t& work) = 0;
  // A job to fill for the next entry; valid until it is submitted.
  virtual job_t& next_job(work_t& work) = 0;
  virtual void submit(work_t& work, job_t& job) = 0;
  // Every submitted job converted and finished.
  virtual void drain(work_t& work) = 0;
};

}  // namespace csv_export
