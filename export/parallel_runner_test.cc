// The parallel runner driven by scripted jobs, without files: jobs that complete in any order,
// a stale date read, a failed write, a job that lacked handles, and a cancel while running. The
// walk must see every job finished once, in entry order, each with the result of its last run,
// and a job run again in turn must run on the walk's own worker with the walk's date buffer.
#include "export/parallel_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/memory_host.h"

namespace {

using csv::csv_state_t;
using csv_export::job_t;
using csv_export::worker_t;
using plan::fact_t;

// What a scripted job does on its first run.
enum class first_run_t { plain, stale_date, failed_write, no_handles, waits_for_cancel };

class scripted_work_t final : public csv_export::work_t {
 public:
  scripted_work_t(platform::memory_host_t& h, std::vector<first_run_t> s, bool reverse)
      : owner(h), script(std::move(s)), in_reverse(reverse) {}

  void convert(job_t& job, worker_t& worker, csv_state_t& state,
               const std::atomic<bool>* cancel) override {
    const int i = job.entry.index;
    int run = 0;
    {
      std::lock_guard<std::mutex> hold(lock);
      run = ++runs[i];
      on_walk[i].push_back(&state == &walk_state);
      started.insert({i, true});
      done_cv.notify_all();
    }
    // Completion in reverse: each first run waits for the job after it to be done.
    if (in_reverse && run == 1 && i + 1 < static_cast<int>(script.size())) {
      std::unique_lock<std::mutex> hold(lock);
      done_cv.wait_for(hold, std::chrono::seconds(10), [&] { return done.count(i + 1) != 0; });
    }
    if (run == 1) {
      switch (script[static_cast<std::size_t>(i)]) {
        case first_run_t::plain:
          break;
        case first_run_t::stale_date:
          state.depends_on_earlier = true;
          break;
        case first_run_t::failed_write:
          // Where a job after it waits for the cancel, every later job has started first,
          // none is still queued.
          if (i + 1 < static_cast<int>(script.size()) &&
              script[static_cast<std::size_t>(i) + 1] == first_run_t::waits_for_cancel) {
            std::unique_lock<std::mutex> hold(lock);
            done_cv.wait_for(hold, std::chrono::seconds(10),
                             [&] { return started.size() == script.size(); });
          }
          job.record(fact_t::cannot_write, ENOSPC);
          break;
        case first_run_t::no_handles:
          job.record(fact_t::cannot_open_prices, EMFILE);
          break;
        case first_run_t::waits_for_cancel:
          for (int k = 0; k < 10000 && !(cancel && cancel->load()); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          if (cancel && cancel->load()) job.cancelled = true;
          break;
      }
    }
    (void)worker;
    job.rows = 100 * i + run;  // which run the result is of
    std::lock_guard<std::mutex> hold(lock);
    done.insert({i, true});
    done_cv.notify_all();
  }
  void finish(job_t& job) override { finished.push_back({job.entry.index, job.rows}); }
  csv_state_t& run_state() override { return walk_state; }
  platform::host_t& host() override { return owner; }
  std::uint16_t price_window() override { return 1024; }
  std::size_t block_size() override { return 4096; }
  bool fatal_errors() override { return false; }
  bool io_thread() override { return false; }
  void fewer_threads(unsigned, unsigned) override { ++fewer; }

  platform::memory_host_t& owner;
  std::vector<first_run_t> script;
  bool in_reverse;
  std::mutex lock;
  std::condition_variable done_cv;
  std::map<int, bool> done;
  std::map<int, bool> started;
  std::map<int, int> runs;
  std::map<int, std::vector<bool>> on_walk;  // per run: with the walk's date buffer
  std::vector<std::pair<int, int>> finished;
  csv_state_t walk_state;
  int fewer = 0;
};

struct runner_case {
  const char* label;
  std::vector<first_run_t> script;
  bool reverse;
  std::map<int, int> runs;  // how often each job is converted
};

class ParallelRunner : public testing::TestWithParam<runner_case> {};

TEST_P(ParallelRunner, FinishesEveryJobOnceInOrderWithItsLastRun) {
  const runner_case& c = GetParam();
  platform::memory_host_t host;
  scripted_work_t work(host, c.script, c.reverse);
  const int n = static_cast<int>(c.script.size());
  csv_export::parallel_runner_t runner(static_cast<unsigned>(n));
  runner.start(work);
  for (int i = 0; i < n; ++i) {
    job_t& job = runner.next_job(work);
    job.clear_results();
    job.entry.index = i;
    runner.submit(work, job);
  }
  runner.drain(work);
  EXPECT_EQ(work.fewer, 0);
  ASSERT_EQ(work.finished.size(), static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int runs = c.runs.count(i) ? c.runs.at(i) : 1;
    EXPECT_EQ(work.finished[static_cast<std::size_t>(i)].first, i);
    EXPECT_EQ(work.finished[static_cast<std::size_t>(i)].second, 100 * i + work.runs[i]) << i;
    EXPECT_EQ(work.runs[i], runs) << i;
    // A first run is a worker's, apart from the walk; a run in turn of the job itself, the
    // walk's.
    EXPECT_FALSE(work.on_walk[i].front()) << i;
  }
}

using f = first_run_t;
const runner_case runner_cases[] = {
    {"CompletionInReverse", {f::plain, f::plain, f::plain, f::plain}, true, {}},
    // A stale date read: only that job again, the later ones keep their runs.
    {"StaleDateRead", {f::plain, f::stale_date, f::plain, f::plain}, false, {{1, 2}}},
    {"StaleDateReadInReverse", {f::plain, f::stale_date, f::plain, f::plain}, true, {{1, 2}}},
    // A failed write or a want of handles: that job again, and every later one after it.
    {"FailedWrite",
     {f::plain, f::failed_write, f::plain, f::plain},
     true,
     {{1, 2}, {2, 2}, {3, 2}}},
    {"NoHandles", {f::no_handles, f::plain, f::plain}, true, {{0, 2}, {1, 2}, {2, 2}}},
    // A cancel while running: the job called back runs again in turn.
    {"CancelWhileRunning",
     {f::failed_write, f::waits_for_cancel, f::plain},
     false,
     {{0, 2}, {1, 2}, {2, 2}}},
};

INSTANTIATE_TEST_SUITE_P(Runner, ParallelRunner, testing::ValuesIn(runner_cases),
                         [](const auto& info) { return info.param.label; });

}  // namespace
