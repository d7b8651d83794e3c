#include "export/export_driver.h"

#include <cstdint>
#include <cstring>

#include "data_directory/data_file_name.h"
#include "data_directory/layout.h"
#include "data_directory/resolve_name.h"
#include "export/csv_name.h"
#include "export/csv_writer.h"
#include "export/export_jobs.h"
#include "platform/console.h"
#include "record_file/filen.h"

namespace csv_export {

worker_t::worker_t(platform::host_t& h, std::uint16_t window, std::size_t size)
    : host(h),
      prices(window, h),
      block(static_cast<char*>(h.allocate(size))),
      block_size(size),
      fallback{} {
  if (!block || block_size < sizeof fallback) {
    h.release(block);
    block = nullptr;
    block_size = sizeof fallback;
  }
}

worker_t::~worker_t() { host.release(block); }

namespace {

namespace dd = data_directory;
using record_file::filen_t;

// Converts one job after another on the walk's thread, with the run-wide date buffer.
class plain_runner_t final : public job_runner_t {
 public:
  // One worker for the whole run: the price file stays open until the next entry's open.
  void start(work_t& work) override {
    if (!worker)
      worker = new (storage) worker_t(work.host(), work.price_window(), work.block_size());
  }
  job_t& next_job(work_t&) override { return job; }
  void submit(work_t& work, job_t& j) override {
    work.convert(j, *worker, work.run_state(), nullptr);
    work.finish(j);
  }
  // The last price file is closed here, before the walk destroys its index files.
  void drain(work_t&) override {
    if (worker) worker->~worker_t();
    worker = nullptr;
  }
  ~plain_runner_t() override {
    if (worker) worker->~worker_t();
  }

 private:
  job_t job;
  alignas(worker_t) unsigned char storage[sizeof(worker_t)];
  worker_t* worker = nullptr;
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

class driver_t final : public work_t {
 public:
  driver_t(platform::host_t& h, const export_options_t& o, reporter_t& r)
      : owner(h), options(o), reporter(r) {}
  int run(job_runner_t& runner);

  void convert(job_t& job, worker_t& worker, csv_state_t& state,
               const std::atomic<bool>* cancel) override;
  void finish(job_t& job) override;
  csv_state_t& run_state() override { return state; }
  platform::host_t& host() override { return owner; }
  std::uint16_t price_window() override { return options.price_window; }
  std::size_t block_size() override { return options.csv_block_size; }

 private:
  void tell(const report_t& r);
  void tell_job(const job_t& job, event_t what, platform::error_t why = 0, std::int32_t count = 0,
                const char* other = "");
  // The names of an index file: to open it by, as the user sees it.
  void index_names(std::int16_t code, char* open_name, char* path);
  void prepare(job_t& job, const std::uint8_t* entry, std::int32_t index);
  void write_rows(job_t& job, worker_t& worker, csv_state_t& state, const csv_layout_t& layout,
                  std::int32_t rows, const std::atomic<bool>* cancel);

  platform::host_t& owner;
  const export_options_t& options;
  reporter_t& reporter;
  csv_state_t state;
  bool unreadable = false;
  bool not_written = false;
  bool reported = false;
  placed_names_t placed{owner};
};

void driver_t::tell(const report_t& r) {
  switch (severity_of(r.what)) {
    case severity_t::unreadable:
      unreadable = true;
      break;
    case severity_t::not_written:
      not_written = true;
      break;
    case severity_t::reported:
      reported = true;
      break;
    case severity_t::info:
      break;
  }
  reporter.report(r);
}

bool about_csv(event_t e) {
  return e == event_t::cannot_write || e == event_t::invalid_cells || e == event_t::not_replaced ||
         e == event_t::written_again || e == event_t::wrote;
}

void driver_t::tell_job(const job_t& job, event_t what, platform::error_t why, std::int32_t count,
                        const char* other) {
  report_t r{what};
  const bool csv = about_csv(what);
  r.path = csv ? job.csv_path : job.price_path;
  r.name = csv ? job.csv_name : job.price_name;
  r.other = what == event_t::wrote ? job.price_path : other;
  r.why = why;
  r.count = count;
  r.fields = job.field_count;
  r.record_length = job.record_length;
  r.period = job.period;
  tell(r);
}

void driver_t::index_names(std::int16_t code, char* open_name, char* path) {
  char built[path_capacity];
  dd::join_path(options.data_dir, dd::data_file_name("", code, 0), built, sizeof built);
  // A name too long for the record file is refused by its open, never cut short.
  if (!dd::resolve_name(owner, built, open_name, path_capacity))
    std::memcpy(open_name, built, sizeof built);
  std::snprintf(path, path_capacity, "%s", options.command_line_names ? open_name : built);
}

// What the walk knows of an entry before its security is converted: the names of its files.
// Done on the walk's thread: the name builder has one buffer for the program.
void driver_t::prepare(job_t& job, const std::uint8_t* entry, std::int32_t index) {
  job.clear_results();
  job.index = index;
  job.file_number = dd::entry_file_number(entry);
  job.record_length = dd::entry_record_length(entry);
  job.field_count = dd::entry_field_count(entry);
  job.period = dd::entry_period(entry);
  const char* built = dd::data_file_name("", job.file_number, 0);
  std::snprintf(job.price_name, sizeof job.price_name, "%s", built);
  index_names(job.file_number, job.price_open, job.price_path);

  csv_name_rules_t rules;
  rules.windows = owner.windows_names();
  rules.control_bytes = options.command_line_names;
  rules.unicode = options.command_line_names || owner.unicode_names();
  const bool intraday = job.period == dd::intraday_period;
  if (options.all_periods && !intraday) rules.period = job.period;
  char file[csv_file_bytes];
  csv_file_name(dd::entry_name(entry), rules, job.csv_name, file);
  dd::join_path(options.output_dir ? options.output_dir : options.data_dir, file, job.csv_path,
                sizeof job.csv_path);
}

void driver_t::convert(job_t& job, worker_t& worker, csv_state_t& st,
                       const std::atomic<bool>* cancel) {
  filen_t& prices = worker.prices;
  if (prices.open(job.price_open, job.record_length, job.record_length, options.price_mode) !=
      filen_t::opened) {
    job.record(event_t::cannot_open_prices, owner.last_error());
    return;
  }
  // The price file stays open until the next entry's open, or the end, closes it.
  const bool intraday = job.period == dd::intraday_period;
  csv_layout_t layout{};
  if (!intraday && !options.all_periods) {
    job.record(event_t::skipped);
    return;
  }
  if (!csv_layout(options.format, intraday, job.field_count, layout)) {
    job.record(intraday ? event_t::skipped : event_t::too_few_fields);
    return;
  }
  if (job.record_length < dd::field_bytes * layout.fields.fields_read) {
    job.record(event_t::bad_record_length);
    return;
  }
  // Never a record the file does not hold whole: the write-back would carry it in.
  const dd::readable_rows_t readable = dd::readable_rows(
      prices.header_bytes_read(), job.record_length, prices.header(), prices.records());
  if (readable.short_header) job.record(event_t::shorter_than_header);
  if (readable.whole_only) job.record(event_t::whole_records_only);
  const std::int32_t rows = readable.rows;

  // The rows go to a new file of our own beside the CSV name, which then replaces whatever
  // stood at the name: a link, a FIFO or a hard link to an input is never opened or written
  // through, and the name only ever holds a complete file. A directory or a file the user
  // may not write is not replaced.
  const platform::output_target_t target = owner.check_output(job.csv_path);
  if (options.no_clobber && target != platform::output_target_t::free) {
    job.record(event_t::not_replaced);
    return;
  }
  if (target == platform::output_target_t::directory ||
      target == platform::output_target_t::not_writable) {
    job.record(event_t::cannot_write, owner.last_error());
    return;
  }
  const std::int16_t handle = owner.create_temp(job.csv_path, job.temp, sizeof job.temp);
  if (handle < 0) {
    job.record(event_t::cannot_write, owner.last_error());
    return;
  }
  platform::text_stream_t csv(owner, worker.block ? worker.block : worker.fallback,
                              worker.block_size);
  csv.attach(handle);
  if (options.format == csv_format_t::iso) csv.set_line_end(platform::line_end_t::lf);
  write_csv_header(csv, layout);
  st.invalid_rows = 0;
  for (std::int32_t j = 0; j < rows;) {
    // A job run ahead of the walk may be called back; it is then run again in turn.
    if (cancel && cancel->load(std::memory_order_relaxed)) {
      job.cancelled = true;
      break;
    }
    // The records one window holds, one after the other, in one call.
    std::int32_t run = 0;
    const std::uint8_t* first = prices.get_run(j, rows - j, run);
    if (!first || run <= 0) break;  // not for records the file holds whole
    options.write_rows(csv, st, first, job.record_length, static_cast<std::size_t>(run), layout);
    j += run;
  }
  // A file cut short by a full disk must not pass for a complete export, nor take the place
  // of an earlier complete one.
  const bool closed = csv.close();
  if (!closed || job.cancelled) {
    const platform::error_t why = owner.last_error();
    owner.remove(job.temp);
    job.temp[0] = 0;
    if (!job.cancelled) job.record(event_t::cannot_write, why);
    return;
  }
  job.rows = rows;
  job.exported = true;
  job.record(event_t::invalid_cells, 0, st.invalid_rows);
}

void driver_t::finish(job_t& job) {
  for (int i = 0; i < job.event_count; ++i) {
    const auto& e = job.events[i];
    if (e.what == event_t::invalid_cells) continue;  // told once the file is in place
    tell_job(job, e.what, e.why, e.count);
  }
  if (!job.exported) return;
  if (!owner.put_in_place(job.temp, job.csv_path, options.no_clobber)) {
    const platform::error_t why = owner.last_error();
    owner.remove(job.temp);
    const bool exists =
        options.no_clobber && owner.check_output(job.csv_path) != platform::output_target_t::free;
    tell_job(job, exists ? event_t::not_replaced : event_t::cannot_write, why);
    return;
  }
  if (options.command_line_names) {
    char earlier[path_capacity];
    if (placed.place(job.csv_path, job.price_path, earlier, sizeof earlier))
      tell_job(job, event_t::written_again, 0, 0, earlier);
  }
  for (int i = 0; i < job.event_count; ++i) {
    const auto& e = job.events[i];
    if (e.what == event_t::invalid_cells && e.count > 0) tell_job(job, e.what, 0, e.count);
  }
  tell_job(job, event_t::wrote, 0, job.rows);
}

int driver_t::run(job_runner_t& runner) {
  char master_open[path_capacity];
  char master_path[path_capacity];
  char emaster_open[path_capacity];
  char emaster_path[path_capacity];
  index_names(dd::master_code, master_open, master_path);
  index_names(dd::emaster_code, emaster_open, emaster_path);
  const auto index_report = [](event_t what, const char* path, const char* name,
                               platform::error_t why) {
    report_t r{what};
    r.path = path;
    r.name = name;
    r.why = why;
    return r;
  };

  filen_t master(1024, owner);
  filen_t emaster(1024, owner);
  if (master.open(master_open, dd::master_hdrlen, dd::master_reclen, 0) != filen_t::opened) {
    tell(index_report(event_t::cannot_open_index, master_path, "master", owner.last_error()));
    return options.unreadable_status;
  }
  if (emaster.open(emaster_open, dd::emaster_hdrlen, dd::emaster_reclen, 0) != filen_t::opened) {
    tell(index_report(event_t::cannot_open_index, emaster_path, "emaster", owner.last_error()));
    return options.unreadable_status;
  }
  runner.start(*this);
  // The runner's price files go before the index files, in the reverse order of their making.
  if (master.header_bytes_read() < dd::master_hdrlen) {
    tell(index_report(event_t::master_damaged, master_path, "master", 0));
    runner.drain(*this);
    return options.unreadable_status;
  }
  if (options.output_dir && !owner.make_directories(options.output_dir)) {
    tell(index_report(event_t::cannot_make_output_dir, options.output_dir, options.output_dir,
                      owner.last_error()));
    runner.drain(*this);
    return options.unreadable_status;
  }
  std::int32_t entries = dd::master_entry_count(master.header());
  if (entries > master.records()) {
    // Only whole entries are walked: a get past them would read bytes the file lacks.
    tell(index_report(event_t::fewer_entries, master_path, "master", 0));
    entries = master.records();
  }

  for (std::int32_t i = 0; i < entries; ++i) {
    job_t& job = runner.next_job(*this);
    prepare(job, master.get(i), i);
    runner.submit(*this, job);
  }
  runner.drain(*this);
  if (not_written) return csv_not_written;
  return reported ? options.reported_status : exported;
}

}  // namespace

int run_export(platform::host_t& host, const export_options_t& options) {
  int status = exported;
  {
    console_reporter_t console(host);
    reporter_t& reporter = options.reporter ? *options.reporter : console;
    driver_t driver(host, options, reporter);
    plain_runner_t plain;
    status = driver.run(options.runner ? *options.runner : plain);
  }
  host.console().flush();
  return status;
}

}  // namespace csv_export
