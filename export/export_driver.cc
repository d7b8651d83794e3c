#include "export/export_driver.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "csv/csv_writer.h"
#include "data_directory/data_file_name.h"
#include "data_directory/layout.h"
#include "data_directory/resolve_name.h"
#include "export/export_jobs.h"
#include "platform/console.h"
#include "record_file/filen.h"
#include "record_file/read_ahead.h"

namespace csv_export {

worker_t::worker_t(platform::host_t& h, std::uint16_t window, std::size_t size, bool fatal_errors,
                   bool io_thread)
    : host(h), prices(window, h, fatal_errors), block(nullptr), block_size(size), fallback{} {
  // The rows are only read from the records: in the no-argument run, which opens the price
  // files for reading and writing as the old program did, no window is copied to tell changes.
  prices.promise_no_changes(true);
  // Written behind the rows, the block is two of half the size: the CSV's memory stays one
  // block's. Each is made to be written in whole units at their boundaries in the file.
  const bool behind = io_thread && h.thread_safe();
  const std::size_t nominal = behind ? size / 2 : size;
  block_size = platform::text_stream_t::aligned_block_size(nominal);
  block = static_cast<char*>(h.allocate(block_size));
  if (!block || block_size < sizeof fallback) {
    h.release(block);
    block = nullptr;
    block_size = sizeof fallback;
    return;
  }
  if (!behind) return;
  second = static_cast<char*>(h.allocate(block_size));
  if (second) {
    // A chunk of records read ahead makes about a block of CSV text.
    read_ahead = static_cast<std::uint8_t*>(h.allocate(nominal));
    if (read_ahead) read_ahead_size = nominal;
    io = platform::new_io_thread();
  }
  if (!io) {
    h.release(read_ahead);
    h.release(second);
    read_ahead = nullptr;
    read_ahead_size = 0;
    second = nullptr;
  }
}

worker_t::~worker_t() {
  platform::delete_io_thread(io);
  host.release(read_ahead);
  host.release(second);
  host.release(block);
  host.release(io_verdicts);
  host.release(verdicts);
}

namespace {

namespace dd = data_directory;
using record_file::filen_t;

// Converts one job after another on the walk's thread, with the run-wide date buffer.
class plain_runner_t final : public job_runner_t {
 public:
  // One worker for the whole run: the price file stays open until the next entry's open.
  void start(work_t& work) override {
    if (!worker)
      worker.emplace(work.host(), work.price_window(), work.block_size(), work.fatal_errors(),
                     work.io_thread());
  }
  job_t& next_job(work_t&) override { return job; }
  void submit(work_t& work, job_t& j) override {
    work.convert(j, *worker, work.run_state(), nullptr);
    work.finish(j);
  }
  // The last price file is closed here, before the walk destroys its index files.
  void drain(work_t&) override { worker.reset(); }

 private:
  job_t job;
  std::optional<worker_t> worker;
};

// The CSV files put in place in a run, each with the price file it came from, to tell of a name
// written twice: a hash table of the host's memory, made at the first name. A name the host
// has no memory for is not remembered (its second writing goes untold).
class placed_names_t {
 public:
  explicit placed_names_t(platform::host_t& h) : host(h) {}
  ~placed_names_t() {
    if (!buckets) return;
    for (std::size_t b = 0; b < bucket_count; ++b) {
      for (node_t* n = buckets[b]; n;) {
        node_t* next = n->next;
        host.release(n);
        n = next;
      }
    }
    host.release(buckets);
  }
  placed_names_t(const placed_names_t&) = delete;
  placed_names_t& operator=(const placed_names_t&) = delete;

  // Remembers csv as placed from price; true, with the earlier price file in earlier, when
  // csv was placed before in this run.
  bool place(const char* csv, const char* price, char* earlier, std::size_t cap) {
    if (!buckets) {
      constexpr std::size_t bytes = bucket_count * sizeof(void*);  // a pointer a bucket
      buckets = static_cast<node_t**>(host.allocate(bytes));
      if (!buckets) return false;
      std::memset(static_cast<void*>(buckets), 0, bytes);
    }
    std::size_t hash = 5381;
    for (const char* c = csv; *c; ++c) hash = hash * 33 + static_cast<unsigned char>(*c);
    node_t*& head = buckets[hash % bucket_count];
    for (node_t** link = &head; *link; link = &(*link)->next) {
      node_t* n = *link;
      if (std::strcmp(n->csv(), csv) != 0) continue;
      std::snprintf(earlier, cap, "%s", n->price());
      // The later price file is the one the name now holds.
      if (node_t* replaced = make(csv, price, n->next)) {
        host.release(n);
        *link = replaced;
      }
      return true;
    }
    if (node_t* fresh = make(csv, price, head)) head = fresh;
    return false;
  }

 private:
  struct node_t {
    node_t* next;
    std::size_t csv_length;
    char* csv() { return reinterpret_cast<char*>(this + 1); }
    char* price() { return csv() + csv_length + 1; }
  };
  static constexpr std::size_t bucket_count = 1024;

  node_t* make(const char* csv, const char* price, node_t* next) {
    const std::size_t c = std::strlen(csv);
    const std::size_t p = std::strlen(price);
    auto* n = static_cast<node_t*>(host.allocate(sizeof(node_t) + c + p + 2));
    if (!n) return nullptr;
    n->next = next;
    n->csv_length = c;
    std::memcpy(n->csv(), csv, c + 1);
    std::memcpy(n->price(), price, p + 1);
    return n;
  }

  platform::host_t& host;
  node_t** buckets = nullptr;
};

using plan::fact_t;
using plan::need_t;

class driver_t final : public work_t {
 public:
  driver_t(platform::host_t& h, const export_options_t& o, reporter_t& r);
  plan::outcome_t run(job_runner_t& runner);

  void convert(job_t& job, worker_t& worker, csv::csv_state_t& state,
               const std::atomic<bool>* cancel) override;
  void finish(job_t& job) override;
  csv::csv_state_t& run_state() override { return state; }
  platform::host_t& host() override { return owner; }
  std::uint16_t price_window() override { return options.engine.price_window; }
  std::size_t block_size() override { return options.engine.csv_block_size; }
  bool fatal_errors() override { return rules.fatal_errors; }
  bool io_thread() override { return options.engine.io_thread; }
  void fewer_threads(unsigned started, unsigned wanted) override {
    report_t r{fact_t::fewer_threads};
    r.count = static_cast<std::int32_t>(started);
    r.wanted = wanted;
    tell(r);
  }

 private:
  // The walk's facts of one security: its price file opened on the worker's object (and left
  // open until the next entry's open, or the end, closes it), its CSV name looked at.
  class source_t final : public plan::fact_source_t {
   public:
    source_t(driver_t& d, job_t& j, worker_t& w) : driver(d), job(j), worker(w) {}
    plan::price_facts_t prices(const dd::index_entry_t& entry) override;
    plan::output_facts_t output(const plan::plan_t&) override { return driver.output_facts(job); }

   private:
    driver_t& driver;
    job_t& job;
    worker_t& worker;
  };

  void tell(const report_t& r);
  void tell_job(const job_t& job, fact_t what, platform::error_t why = 0, std::int32_t count = 0,
                const char* earlier = "");
  // The names of an index file: to open it by, as the user sees it.
  void index_names(std::int16_t code, char* open_name, char* path);
  void prepare(job_t& job, const std::uint8_t* entry, std::int32_t index);
  // The plan made final with the facts of the files; false when the security is not
  // exported (what there is to tell recorded in the job).
  bool complete_plan(job_t& job, worker_t& worker);
  plan::output_facts_t output_facts(const job_t& job);
  void survey_rows(job_t& job, worker_t& worker);
  void write_csv(job_t& job, worker_t& worker, csv::csv_state_t& state,
                 const std::atomic<bool>* cancel);

  platform::host_t& owner;
  const export_options_t& options;
  reporter_t& reporter;
  const plan::rules_t rules;
  plan::plan_options_t plan_options;
  csv::csv_state_t state;
  plan::outcome_t outcome;
  placed_names_t placed{owner};
  dd::name_finder_t names{owner};  // the data directory listed once a run, if at all
};

driver_t::driver_t(platform::host_t& h, const export_options_t& o, reporter_t& r)
    : owner(h),
      options(o),
      reporter(r),
      rules(o.rules ? *o.rules : plan::old_program_rules(h)),
      plan_options(plan::plan_options(rules)) {
  plan_options.patterns = o.patterns;
  plan_options.pattern_count = o.pattern_count;
  plan_options.all_periods = o.all_periods;
  plan_options.no_clobber = o.no_clobber;
  plan_options.update = o.update;
  // The standard output takes the one CSV: nothing at a CSV name matters.
  if (o.to_stdout) plan_options.look_at_output = false;
}

void driver_t::tell(const report_t& r) {
  // An interrupt removes the temporary files while the walk may still be placing them: what
  // follows is no fault of the run's, and the run ends with the signal.
  if (owner.interrupted()) return;
  ++outcome.told[static_cast<int>(r.what)];
  reporter.report(r);
}

bool about_csv(fact_t f) {
  return f == fact_t::cannot_write || f == fact_t::invalid_cells || f == fact_t::not_replaced ||
         f == fact_t::written_again || f == fact_t::wrote || f == fact_t::up_to_date;
}

void driver_t::tell_job(const job_t& job, fact_t what, platform::error_t why, std::int32_t count,
                        const char* earlier) {
  report_t r{what};
  const bool csv = about_csv(what);
  // The standard output is no file of the run's: its failure has no path.
  r.path = what == fact_t::output_failed ? "" : csv ? job.csv_path : job.price_path;
  r.name = csv ? job.plan.name.bytes : job.price_name;
  r.price_path = job.price_path;
  r.earlier = earlier;
  r.why = why;
  r.count = count;
  r.fields = job.entry.field_count;
  r.record_length = job.entry.record_length;
  r.period = job.entry.period;
  r.all_periods_export = job.plan.all_periods_export;
  r.min_fields = job.plan.min_fields();
  tell(r);
}

void driver_t::index_names(std::int16_t code, char* open_name, char* path) {
  char built[path_capacity];
  dd::join_path(options.data_dir, dd::data_file_name(code).text, built, sizeof built);
  // A name too long for the record file is refused by its open, never cut short.
  if (!names.resolve(built, open_name, path_capacity)) std::memcpy(open_name, built, sizeof built);
  std::snprintf(path, path_capacity, "%s", rules.paths_as_found ? open_name : built);
}

// What the walk knows of an entry before its security is converted: the names of its files
// and the plan the entry alone gives.
void driver_t::prepare(job_t& job, const std::uint8_t* entry, std::int32_t index) {
  job.clear_results();
  job.entry = dd::decode_entry(entry, index);
  job.facts = plan::security_facts_t{};
  job.facts.entry = job.entry;
  job.plan = plan::plan_security(job.facts, plan_options);
  if (job.plan.skip == fact_t::not_selected) return;  // no file of it is looked at
  std::snprintf(job.price_name, sizeof job.price_name, "%s",
                dd::data_file_name(job.entry.file_number).text);
  index_names(job.entry.file_number, job.price_open, job.price_path);
  dd::join_path(options.output_dir ? options.output_dir : options.data_dir, job.plan.name.file,
                job.csv_path, sizeof job.csv_path);
}

plan::output_facts_t driver_t::output_facts(const job_t& job) {
  plan::output_facts_t f;
  f.known = true;
  f.target = owner.check_output(job.csv_path);
  f.why = owner.last_error();
  if (options.update && f.target == platform::output_target_t::replaceable) {
    std::int64_t csv_time = 0;
    std::int64_t price_time = 0;
    f.not_older = owner.modified_time(job.csv_path, csv_time) &&
                  owner.modified_time(job.price_open, price_time) && csv_time >= price_time;
  }
  return f;
}

plan::price_facts_t driver_t::source_t::prices(const dd::index_entry_t& entry) {
  filen_t& prices = worker.prices;
  prices.retry_transient_only(driver.rules.retry_transient_only);
  const std::int16_t mode = driver.rules.read_write_prices ? 2 : 0;
  const std::int16_t result =
      prices.open(job.price_open, entry.record_length, entry.record_length, mode);
  const bool opened = result == filen_t::opened;
  plan::price_facts_t f =
      plan::price_facts(opened, prices.header_bytes_read(), prices.header(), prices.records());
  f.unreadable = result == filen_t::cannot_read;
  f.why = prices.open_error();
  return f;
}

bool driver_t::complete_plan(job_t& job, worker_t& worker) {
  // From the entry again: a job may be run a second time.
  source_t source(*this, job, worker);
  plan::plan_t& plan = job.plan;
  plan = plan::gather(job.entry, plan_options, source, job.facts);
  if (options.survey || plan.needs != need_t::nothing) return false;
  // The facts of the price file's stage are told alone; those of the CSV name's after the
  // price file's faults, which are told whatever becomes of its CSV.
  switch (plan.skip) {
    case fact_t::not_selected:
      return false;
    case fact_t::cannot_open_prices:
    case fact_t::cannot_read_prices:
      job.record(plan.skip, job.facts.prices.why);
      return false;
    case fact_t::not_intraday:
    case fact_t::too_few_fields:
    case fact_t::too_few_fields_period:
    case fact_t::bad_record_length:
    case fact_t::up_to_date:
      job.record(plan.skip);
      return false;
    default:
      break;
  }
  if (plan.short_header) job.record(fact_t::shorter_than_header);
  if (plan.whole_only) job.record(fact_t::whole_records_only);
  if (plan.skip == fact_t::none) return true;
  job.record(plan.skip, plan.skip == fact_t::cannot_write ? job.facts.output.why : 0);
  return false;
}

void driver_t::convert(job_t& job, worker_t& worker, csv::csv_state_t& st,
                       const std::atomic<bool>* cancel) {
  const bool exporting = complete_plan(job, worker);
  if (options.survey) {
    survey_rows(job, worker);
    return;
  }
  if (exporting) write_csv(job, worker, st, cancel);
}

void driver_t::survey_rows(job_t& job, worker_t& worker) {
  const plan::plan_t& plan = job.plan;
  filen_t& prices = worker.prices;
  if (plan.needs != need_t::nothing || plan.records <= 0 ||
      job.entry.record_length < dd::field_bytes)
    return;
  if (!plan.exported() || options.range.open()) {
    const std::uint8_t* first = prices.get(0);
    if (first) job.first_date = plan::record_date(first);
    const std::uint8_t* last = prices.get(plan.records - 1);
    if (last) job.last_date = plan::record_date(last);
    job.rows = plan.exported() ? plan.records : 0;
    return;
  }
  for (std::int32_t j = 0; j < plan.records; ++j) {
    const std::uint8_t* record = prices.get(j);
    if (!record) break;
    if (!plan::record_in_range(record, options.range)) continue;
    const std::int32_t date = plan::record_date(record);
    if (job.rows == 0) job.first_date = date;
    job.last_date = date;
    ++job.rows;
  }
  if (job.rows == 0) job.plan.skip = fact_t::no_rows_in_range;
}

void driver_t::write_csv(job_t& job, worker_t& worker, csv::csv_state_t& st,
                         const std::atomic<bool>* cancel) {
  filen_t& prices = worker.prices;
  const plan::plan_t& plan = job.plan;
  csv::csv_layout_t layout{};
  csv::csv_layout(options.format, plan.intraday, job.entry.field_count, layout);
  const std::int32_t rows = plan.records;
  const std::uint8_t reclen = job.entry.record_length;

  const bool count_invalid = rules.count_invalid && options.format == csv::csv_format_t::dos;
  // The memo of each thread that counts (made at the first count, in the host's memory;
  // without it each row is checked anew).
  const auto memo = [&](csv::verdicts_t*& m) {
    if (!count_invalid || m) return;
    m = static_cast<csv::verdicts_t*>(owner.allocate(sizeof(csv::verdicts_t)));
    if (m) std::memset(static_cast<void*>(m), 0, sizeof(csv::verdicts_t));
  };
  memo(worker.verdicts);
  // With a thread for it, the records are read a chunk ahead of the rows being formatted,
  // the first while the file is made. Where every record read is a row, that thread counts
  // the invalid ones of a chunk too when nothing else waits for it, and the rows' thread
  // counts the others.
  struct counting_t {
    const csv::csv_layout_t* layout;
    std::uint8_t reclen;
    csv::verdicts_t* memo;
    static std::int64_t count(void* self, const std::uint8_t* records, std::int32_t n) {
      const auto& c = *static_cast<const counting_t*>(self);
      return csv::invalid_rows(records, c.reclen, static_cast<std::size_t>(n), *c.layout, c.memo);
    }
  };
  counting_t here{&layout, reclen, worker.verdicts};
  counting_t on_io{&layout, reclen, nullptr};
  std::optional<record_file::read_ahead_t> ahead;
  const bool reads_ahead = worker.io && worker.read_ahead;
  bool counted_ahead = reads_ahead && count_invalid && options.range.open();
  if (reads_ahead) {
    if (counted_ahead) {
      memo(worker.io_verdicts);
      on_io.memo = worker.io_verdicts;
    }
    ahead.emplace(*worker.io, worker.read_ahead, worker.read_ahead_size);
    if (!ahead->begin(prices, rows, counted_ahead ? counting_t::count : nullptr, &on_io, &here)) {
      ahead.reset();
      counted_ahead = false;
    }
  }
  // The rows go to a new file of our own beside the CSV name, which then replaces whatever
  // stood at the name: a link, a FIFO or a hard link to an input is never opened or written
  // through, and the name only ever holds a complete file.
  std::int16_t handle = -1;
  std::int64_t fewest = 0;  // the file's fewest bytes, where it is big enough for room
  if (!options.to_stdout) {
    handle = owner.create_temp(job.csv_path, job.temp, sizeof job.temp);
    if (handle < 0) {
      job.record(fact_t::cannot_write, owner.last_error());
      return;
    }
  }
  platform::text_stream_t csv(owner, worker.block ? worker.block : worker.fallback,
                              worker.block_size);
  // To a file only: the standard output is the console's, written as it fills.
  if (worker.io && !options.to_stdout) csv.use_writer(worker.io, worker.second);
  if (options.to_stdout) {
    csv.attach_console(platform::console_stream_t::out);
  } else {
    csv.attach(handle);
    // Room for most of the file at once saves the file system its block-by-block bookkeeping,
    // which only a big file earns back: measured with room for all of it (and a cut back of
    // what was left over), 0.96 times the time at 4 MB a CSV, 1.01 at 1 MB, 1.76 at 60 KB.
    constexpr std::int64_t room_from = std::int64_t{2} << 20;
    fewest = csv::csv_size_estimate(layout, rows);
    if (fewest < room_from) {
      fewest = 0;
    } else if (!options.range.open()) {
      csv.preallocate(fewest);
    }
  }
  if (options.format == csv::csv_format_t::iso) csv.set_line_end(platform::line_end_t::lf);
  csv::write_csv_header(csv, layout);
  const std::int64_t header_bytes = csv.size();
  st.invalid_rows = 0;
  std::int32_t written = 0;
  // Where every record is a row, the room is what the first rows foretell: the file then
  // outgrows it by little, where the fewest bytes leave a fifth of usual rows past it.
  bool room_due = fewest > 0 && options.range.open();
  const auto write = [&](const std::uint8_t* first, std::int32_t n) {
    options.engine.write_rows(csv, st, first, reclen, static_cast<std::size_t>(n), layout);
    if (count_invalid && !counted_ahead)
      st.invalid_rows +=
          csv::invalid_rows(first, reclen, static_cast<std::size_t>(n), layout, worker.verdicts);
    written += n;
    if (room_due) {
      room_due = false;
      csv.preallocate(csv::csv_size_foretold(header_bytes, csv.size(), written, rows, fewest));
    }
  };
  for (std::int32_t j = 0; j < rows;) {
    // A job run ahead of the walk may be called back; it is then run again in turn.
    if (cancel && cancel->load(std::memory_order_relaxed)) {
      job.cancelled = true;
      break;
    }
    // The records one window holds, one after the other, in one call.
    std::int32_t run = 0;
    const std::uint8_t* first =
        ahead ? ahead->get_run(j, rows - j, run) : prices.get_run(j, rows - j, run);
    if (!first || run <= 0) break;  // not for records the file holds whole
    if (options.range.open()) {
      write(first, run);
    } else {
      // Only the rows in the range are formatted, each stretch of them in one call.
      const auto at = [&](std::int32_t k) {
        return first + std::size_t{reclen} * static_cast<std::size_t>(k);
      };
      for (std::int32_t k = 0; k < run;) {
        while (k < run && !plan::record_in_range(at(k), options.range)) ++k;
        const std::int32_t from = k;
        while (k < run && plan::record_in_range(at(k), options.range)) ++k;
        if (k > from) write(at(from), k - from);
      }
    }
    j += run;
  }
  // A file cut short by a full disk must not pass for a complete export, nor take the place
  // of an earlier complete one. A range that holds no row makes no file.
  // Nor may rows cut short by a read that failed: the CSV is not put in place.
  const bool closed = csv.close();
  if (ahead) ahead->end();  // every read done, and told of through prices
  if (counted_ahead) st.invalid_rows = static_cast<std::int32_t>(ahead->tally());
  const platform::error_t unread = prices.read_error();
  const bool empty = !options.range.open() && written == 0 && !job.cancelled && !unread;
  if (!closed || job.cancelled || empty || unread) {
    // A write's reason, which may have come from the writer's thread; else the close's.
    const platform::error_t why = csv.failure() != 0 ? csv.failure() : owner.last_error();
    if (!options.to_stdout) owner.remove(job.temp);
    job.temp[0] = 0;
    if (unread && !job.cancelled) {
      job.plan.skip = fact_t::cannot_read_prices;
      job.record(fact_t::cannot_read_prices, unread);
    } else if (empty && closed) {
      job.plan.skip = fact_t::no_rows_in_range;
      job.record(fact_t::no_rows_in_range);
    } else if (!job.cancelled) {
      job.record(options.to_stdout ? fact_t::output_failed : fact_t::cannot_write, why);
    }
    return;
  }
  // Rows the file no longer held are never written as zeros: the CSV holds those read.
  if (prices.shrank()) job.record(fact_t::prices_changed, 0, written);
  job.rows = written;
  job.written = true;
  job.record(fact_t::invalid_cells, 0, st.invalid_rows);
}

void driver_t::finish(job_t& job) {
  if (job.plan.skip == fact_t::not_intraday && job.plan.all_periods_export) ++outcome.other_periods;
  if (options.survey) {
    if (job.plan.skip == fact_t::not_selected) return;
    const char* slash = std::strrchr(job.price_path, '/');
    options.survey->surveyed(surveyed_t{job.entry, job.plan, slash ? slash + 1 : job.price_path,
                                        job.rows, job.first_date, job.last_date});
    ++outcome.skipped[static_cast<int>(job.plan.skip)];
    if (job.plan.exported()) ++outcome.exported;
    return;
  }
  for (int i = 0; i < job.event_count; ++i) {
    const auto& e = job.events[i];
    if (e.what == fact_t::invalid_cells) continue;  // told once the file is in place
    tell_job(job, e.what, e.why, e.count);
  }
  if (!job.written) {
    const fact_t why = job.plan.skip != fact_t::none ? job.plan.skip : fact_t::cannot_write;
    ++outcome.skipped[static_cast<int>(why)];
    return;
  }
  if (!options.to_stdout &&
      !owner.put_in_place(job.temp, job.csv_path, options.no_clobber, job.price_open)) {
    const platform::error_t why = owner.last_error();
    owner.remove(job.temp);
    // What stands at the name now decides, as it would have before the rows were written.
    job.facts.output = output_facts(job);
    const plan::plan_t now = plan::plan_security(job.facts, plan_options);
    const fact_t fact = now.skip == fact_t::not_replaced ? now.skip : fact_t::cannot_write;
    tell_job(job, fact, why);
    ++outcome.skipped[static_cast<int>(fact)];
    return;
  }
  ++outcome.exported;
  if (rules.tell_written_again && !options.to_stdout) {
    char earlier[path_capacity];
    if (placed.place(job.csv_path, job.price_path, earlier, sizeof earlier))
      tell_job(job, fact_t::written_again, 0, 0, earlier);
  }
  for (int i = 0; i < job.event_count; ++i) {
    const auto& e = job.events[i];
    if (e.what == fact_t::invalid_cells && e.count > 0) tell_job(job, e.what, 0, e.count);
  }
  tell_job(job, fact_t::wrote, 0, job.rows);
}

plan::outcome_t driver_t::run(job_runner_t& runner) {
  char master_open[path_capacity];
  char master_path[path_capacity];
  char emaster_open[path_capacity];
  char emaster_path[path_capacity];
  index_names(dd::master_code, master_open, master_path);
  index_names(dd::emaster_code, emaster_open, emaster_path);
  const auto index_report = [](fact_t what, const char* path, const char* name,
                               platform::error_t why) {
    report_t r{what};
    r.path = path;
    r.name = name;
    r.why = why;
    return r;
  };

  filen_t master(1024, owner, fatal_errors());
  filen_t emaster(1024, owner, fatal_errors());
  master.retry_transient_only(rules.retry_transient_only);
  emaster.retry_transient_only(rules.retry_transient_only);
  if (!master.usable() || !emaster.usable()) {
    tell(index_report(fact_t::cannot_open_master, master_path, "master", ENOMEM));
    return outcome;
  }
  // A read of an index file that fails ends the run as a failed open does.
  const std::int16_t master_opened =
      master.open(master_open, dd::master_hdrlen, dd::master_reclen, 0);
  if (master_opened != filen_t::opened) {
    const bool unread = master_opened == filen_t::cannot_read;
    tell(index_report(unread ? fact_t::cannot_read_index : fact_t::cannot_open_master, master_path,
                      "master", master.open_error()));
    return outcome;
  }
  // None of emaster's bytes are read: where the rules allow, the run goes on without it.
  const std::int16_t emaster_opened =
      emaster.open(emaster_open, dd::emaster_hdrlen, dd::emaster_reclen, 0);
  if (emaster_opened != filen_t::opened) {
    const bool unread = emaster_opened == filen_t::cannot_read;
    const fact_t what = rules.emaster_optional ? fact_t::emaster_unreadable
                        : unread               ? fact_t::cannot_read_index
                                               : fact_t::cannot_open_emaster;
    tell(index_report(what, emaster_path, "emaster", emaster.open_error()));
    if (!rules.emaster_optional) return outcome;
  }
  // Checked, and needed no more: its descriptor is one more for the files the jobs make.
  emaster.close();
  runner.start(*this);
  // The runner's price files go before the index files, in the reverse order of their making.
  if (master.header_bytes_read() < dd::master_hdrlen) {
    tell(index_report(fact_t::master_damaged, master_path, "master", 0));
    runner.drain(*this);
    return outcome;
  }
  if (options.output_dir && !options.survey && !options.to_stdout &&
      !owner.make_directories(options.output_dir)) {
    tell(index_report(fact_t::cannot_make_output_dir, options.output_dir, options.output_dir,
                      owner.last_error()));
    runner.drain(*this);
    return outcome;
  }
  std::int32_t entries = dd::master_entry_count(master.header());
  if (entries > master.records()) {
    // Only whole entries are walked: a get past them would read bytes the file lacks.
    tell(index_report(fact_t::fewer_entries, master_path, "master", 0));
    entries = master.records();
  }

  for (std::int32_t i = 0; i < entries; ++i) {
    // Only entries master supplied whole: one it no longer holds, or could not be read, ends
    // the walk, told once.
    std::int32_t whole = 0;
    const std::uint8_t* entry = master.get_run(i, 1, whole);
    if (!entry) {
      report_t r =
          index_report(master.read_error() ? fact_t::cannot_read_index : fact_t::master_changed,
                       master_path, "master", master.read_error());
      r.count = i;
      tell(r);
      entries = i;
      break;
    }
    job_t& job = runner.next_job(*this);
    prepare(job, entry, i);
    runner.submit(*this, job);
  }
  runner.drain(*this);
  outcome.entries = entries;
  return outcome;
}

}  // namespace

plan::outcome_t run_export(platform::host_t& host, const export_options_t& options) {
  plan::outcome_t outcome;
  {
    console_reporter_t console(host);
    reporter_t& reporter = options.reporter ? *options.reporter : console;
    driver_t driver(host, options, reporter);
    plain_runner_t plain;
    // A survey reads in entry order on the walk's thread; the standard output takes one
    // CSV, written once.
    job_runner_t* runner = options.survey || options.to_stdout ? nullptr : options.engine.runner;
    outcome = driver.run(runner ? *runner : plain);
  }
  host.console().flush();
  return outcome;
}

}  // namespace csv_export
