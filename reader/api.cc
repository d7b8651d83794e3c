// The public reading library: dat2csv::directory and dat2csv::cursor, straight over the record
// file, with the converter's plan deciding what each security can give. The rest of the
// project goes without exceptions; this file is built with them, only so that a std::bad_alloc
// of the containers the interface hands out is caught at the edge and told as out_of_memory.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "dat2csv/reader.h"
#include "data_directory/ascii.h"
#include "data_directory/cp866.h"
#include "data_directory/data_file_name.h"
#include "data_directory/layout.h"
#include "data_directory/mbf.h"
#include "data_directory/resolve_name.h"
#include "plan/outcomes.h"
#include "plan/plan.h"
#include "plan/rules.h"
#include "reader/decode.h"
#include "reader/library_host.h"
#include "record_file/filen.h"

namespace dat2csv {
namespace {

namespace dd = data_directory;
using record_file::filen_t;

class category_t final : public std::error_category {
 public:
  [[nodiscard]] const char* name() const noexcept override { return "dat2csv"; }
  [[nodiscard]] std::string message(int value) const override {
    return to_string(static_cast<failure>(value));
  }
};

std::error_code code_of(platform::error_t why) {
  if (why == platform::not_regular_file) return make_error_code(failure::not_regular_file);
  return why ? std::error_code(why, std::generic_category()) : std::error_code();
}

// dir/name as the directory's files are named, into out (of filen_t::name_capacity bytes); a
// name too long is cut, for a message only.
void joined(const std::string& dir, const char* name, char* out) {
  if (dd::join_path(dir.c_str(), name, out, filen_t::name_capacity)) return;
  std::snprintf(out, filen_t::name_capacity, "%s/%s", dir.c_str(), name);
}

// The error, its path kept where there is memory for it.
error failed(failure what, platform::error_t why, const char* path) noexcept {
  try {
    return {what, code_of(why), path};
  } catch (...) {
    return {what, code_of(why), std::string()};
  }
}
error failed(failure what, platform::error_t why, const std::string& dir, const char* name) {
  char path[filen_t::name_capacity];
  joined(dir, name, path);
  return failed(what, why, path);
}

// Opens a file of the data directory, read only, under the name it has there (found: that
// name, without the directory): the record file's result (opened, cannot_open, cannot_read),
// with the system's reason in why when it is not opened.
std::int16_t open_data_file(platform::host_t& host, filen_t& f, const std::string& dir,
                            const char* name, std::uint16_t hdrlen, std::uint16_t reclen,
                            platform::error_t& why, char* found = nullptr) {
  char path[filen_t::name_capacity];
  char resolved[filen_t::name_capacity];
  why = ENAMETOOLONG;
  if (!dd::join_path(dir.c_str(), name, path, sizeof path)) return filen_t::cannot_open;
  if (!dd::resolve_name(host, path, resolved, sizeof resolved)) return filen_t::cannot_open;
  if (found) {
    const char* slash = std::strrchr(resolved, '/');
    std::snprintf(found, filen_t::name_capacity, "%s", slash ? slash + 1 : resolved);
  }
  const std::int16_t result = f.open(resolved, hdrlen, reclen, 0);
  why = f.open_error();
  return result;
}

// Whether a security answers to a name, as a file is looked up: exactly, or in ASCII case.
bool answers_to(const security& s, std::string_view name, bool exactly) {
  const dd::data_file_name_t built = dd::data_file_name(static_cast<std::int16_t>(s.file_number));
  const auto same = [name, exactly](std::string_view candidate) {
    return exactly ? candidate == name : dd::ascii_equal_nocase(candidate, name);
  };
  return same(s.name) || same(built.text) || same(s.price_file);
}

const std::vector<security> no_securities;
const std::string no_path;

}  // namespace

const char* version() noexcept { return DAT2CSV_LIBRARY_VERSION; }

const std::error_category& failure_category() noexcept {
  static const category_t category;
  return category;
}

const char* to_string(failure f) noexcept {
  switch (f) {
    case failure::none:
      return "";
    case failure::no_master:
      return "master cannot be opened";
    case failure::no_emaster:
      return "emaster cannot be opened";
    case failure::damaged_master:
      return "master is shorter than its header";
    case failure::no_price_file:
      return "a price file cannot be opened";
    case failure::name_too_long:
      return "a file name is too long";
    case failure::out_of_memory:
      return "out of memory";
    case failure::read_failed:
      return "a file cannot be read";
    case failure::not_regular_file:
      return "not a regular file";
  }
  return "unknown failure";
}

struct error::shared_path {
  std::atomic<long> copies{1};
  std::string text;
};

error::error(failure what, std::error_code code, std::string path) : kind(what), why(code) {
  if (path.empty()) return;
  file = new shared_path;
  file->text = std::move(path);
}
error::error(const error& other) noexcept : kind(other.kind), why(other.why), file(other.file) {
  if (file) file->copies.fetch_add(1, std::memory_order_relaxed);
}
error& error::operator=(const error& other) noexcept { return *this = error(other); }
error::error(error&& other) noexcept
    : kind(other.kind), why(other.why), file(std::exchange(other.file, nullptr)) {}
error& error::operator=(error&& other) noexcept {
  error moved(std::move(other));
  std::swap(kind, moved.kind);
  std::swap(why, moved.why);
  std::swap(file, moved.file);
  return *this;
}
error::~error() {
  if (file && file->copies.fetch_sub(1, std::memory_order_acq_rel) == 1) delete file;
}

const std::string& error::path() const noexcept { return file ? file->text : no_path; }

std::string error::message() const {
  if (kind == failure::none) return "";
  const plan::fact_t fact = plan::fact_of(kind);
  const std::string reason = why ? why.message() : std::string();
  plan::words_args_t args;
  args.reason = reason.c_str();
  char what[512];
  plan::expand(plan::words_of(fact).english, args, what, sizeof what);
  return path() + ": " + what;
}

std::string cp866_to_utf8(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    char utf8[4];
    out.append(utf8, dd::cp866_to_utf8(static_cast<std::uint8_t>(c), utf8));
  }
  return out;
}

struct directory::impl {
  explicit impl(platform::host_t& h) : host(h), master(1024, h, false), prices(1024, h, false) {}
  platform::host_t& host;
  filen_t master;
  filen_t prices;
  std::vector<security> list;
  std::vector<dd::field_layout_t> layouts;  // of each security, where it has one
  std::vector<platform::error_t> why_not;   // of each: why its price file could not be used
  std::string path;                         // as the caller gave it
  std::string dir;                          // the files' directory ("" for the current one)
  bool short_index = false;
  bool no_emaster = false;
  // No securities, master closed: as before an open.
  void forget() noexcept {
    master.close();
    list.clear();
    layouts.clear();
    why_not.clear();
    path.clear();
    dir.clear();
    short_index = false;
    no_emaster = false;
  }
  error open(const std::string& at);
};

namespace {

// The library's look at a security's files: its price file opened read only and closed again;
// no CSV name is ever looked at.
class library_source_t final : public plan::fact_source_t {
 public:
  library_source_t(platform::host_t& h, filen_t& f, const std::string& d)
      : host(h), file(f), dir(d) {}
  plan::price_facts_t prices(const dd::index_entry_t& entry) override {
    platform::error_t why = 0;
    found[0] = 0;
    const std::int16_t result =
        open_data_file(host, file, dir, dd::data_file_name(entry.file_number).text,
                       entry.record_length, entry.record_length, why, found);
    plan::price_facts_t facts = plan::price_facts(
        result == filen_t::opened, file.header_bytes_read(), file.header(), file.records());
    facts.unreadable = result == filen_t::cannot_read;
    facts.why = why;
    file.close();
    return facts;
  }
  plan::output_facts_t output(const plan::plan_t&) override { return {}; }
  // The latest price file's name on disk, where it was found ("" where not). No allocation:
  // the plan, which calls this, is built without exceptions.
  [[nodiscard]] const char* found_name() const { return found; }

 private:
  char found[filen_t::name_capacity] = {};
  platform::host_t& host;
  filen_t& file;
  const std::string& dir;
};

// A path as the host names files: the native bytes on POSIX, UTF-8 on Windows.
std::string host_path(const std::filesystem::path& path) {
#if defined(_WIN32)
  const std::u8string utf8 = path.u8string();
  return {reinterpret_cast<const char*>(utf8.data()), utf8.size()};
#else
  return path.native();
#endif
}

}  // namespace

error directory::impl::open(const std::string& at) {
  path = at;
  dir = at == "." ? "" : at;
  if (at.size() > plan::longest_data_dir)
    return failed(failure::name_too_long, ENAMETOOLONG, at, "master");
  if (at.find('\0') != std::string::npos) return failed(failure::no_master, EINVAL, at, "master");
  if (!master.usable() || !prices.usable())
    return failed(failure::out_of_memory, ENOMEM, at, "master");
  platform::error_t why = 0;
  const std::int16_t master_opened =
      open_data_file(host, master, dir, "master", dd::master_hdrlen, dd::master_reclen, why);
  if (master_opened != filen_t::opened)
    return failed(master_opened == filen_t::cannot_read ? failure::read_failed : failure::no_master,
                  why, at, "master");
  // None of emaster's bytes are needed: as the command line, the directory opens without it.
  if (open_data_file(host, prices, dir, "emaster", dd::emaster_hdrlen, dd::emaster_reclen, why) ==
      filen_t::opened) {
    prices.close();
  } else {
    no_emaster = true;
  }
  if (master.header_bytes_read() < dd::master_hdrlen) {
    master.close();
    return failed(failure::damaged_master, 0, at, "master");
  }
  std::int32_t entries = dd::master_entry_count(master.header());
  if (entries > master.records()) {
    short_index = true;
    entries = master.records();
  }
  list.reserve(static_cast<std::size_t>(entries));
  layouts.reserve(static_cast<std::size_t>(entries));
  why_not.reserve(static_cast<std::size_t>(entries));

  // The converter's own decision, every period taken, tells what can be read.
  plan::plan_options_t every_period = plan::plan_options(plan::library_rules(host));
  every_period.all_periods = true;
  library_source_t source(host, prices, dir);
  for (std::int32_t i = 0; i < entries; ++i) {
    // Only entries master supplied whole: a failed read is the directory's failure, a master
    // cut short meanwhile gives the entries read.
    std::int32_t whole = 0;
    const std::uint8_t* entry = master.get_run(i, 1, whole);
    if (!entry) {
      if (const platform::error_t e = master.read_error())
        return failed(failure::read_failed, e, at, "master");
      short_index = true;
      break;
    }
    const dd::index_entry_t e = dd::decode_entry(entry, i);
    plan::security_facts_t facts;
    const plan::plan_t plan = plan::gather(e, every_period, source, facts);
    security s;
    s.index = i;
    s.file_number = e.file_number;
    s.price_file =
        *source.found_name() ? source.found_name() : dd::data_file_name(e.file_number).text;
    std::memcpy(s.raw_name, e.name, sizeof s.raw_name);
    s.name = plan.name.stem;
    s.period = e.period;
    s.field_count = e.field_count;
    s.record_length = e.record_length;
    s.damage.too_few_fields = !plan.has_layout;
    s.damage.price_file_missing = plan.skip == plan::fact_t::cannot_open_prices;
    s.damage.record_too_short = plan.skip == plan::fact_t::bad_record_length;
    s.damage.short_header = plan.short_header;
    s.damage.whole_records_only = plan.whole_only;
    // Records to read need a layout and the room for its fields.
    s.records = plan.exported() && plan.records > 0 ? static_cast<std::size_t>(plan.records) : 0;
    s.has_time = plan.has_layout && plan.layout.time >= 0;
    s.has_open = plan.has_layout && plan.layout.open >= 0;
    s.has_oi = plan.has_layout && plan.layout.oi >= 0;
    list.push_back(std::move(s));
    layouts.push_back(plan.layout);
    why_not.push_back(facts.prices.why);
  }
  master.close();
  return {};
}

directory::directory() noexcept = default;
directory::~directory() = default;
directory::directory(directory&&) noexcept = default;
directory& directory::operator=(directory&&) noexcept = default;

error directory::open(const std::filesystem::path& path) noexcept {
  try {
    // A directory moved from, or made on another host (the tests'), starts anew.
    platform::host_t& host = reader::library_host();
    if (p && &p->host != &host) p.reset();
    if (!p) p = std::make_unique<impl>(host);
    p->forget();
    error e = p->open(host_path(path));
    if (e) p->forget();
    return e;
  } catch (...) {
    if (p) p->forget();
    return failed(failure::out_of_memory, ENOMEM, "");
  }
}

const std::vector<security>& directory::securities() const noexcept {
  return p ? p->list : no_securities;
}

const security* directory::find(std::string_view name) const noexcept {
  for (const bool exactly : {true, false})
    for (const security& s : securities())
      if (answers_to(s, name, exactly)) return &s;
  return nullptr;
}

std::vector<const security*> directory::find_all(std::string_view name) const {
  std::vector<const security*> found;
  for (const bool exactly : {true, false}) {
    for (const security& s : securities())
      if (answers_to(s, name, exactly)) found.push_back(&s);
    if (!found.empty()) break;
  }
  return found;
}

bool directory::fewer_entries() const noexcept { return p && p->short_index; }
bool directory::emaster_missing() const noexcept { return p && p->no_emaster; }
const std::string& directory::path() const noexcept { return p ? p->path : no_path; }

// A price file's window: 32 KB of records, read in one call each.
constexpr std::size_t cursor_window = 32768;

struct cursor::impl {
  explicit impl(platform::host_t& h) : host(h), prices(cursor_window, h, false) {}
  platform::host_t& host;
  filen_t prices;
  dd::field_layout_t layout{};
  std::size_t reclen = 0;
  std::int32_t at = 0;
  std::int32_t count = 0;
  error stop;  // why the latest read stopped short
  char path[filen_t::name_capacity] = {};
  reader::time_cache_t times{};
};

cursor::cursor() noexcept = default;
cursor::~cursor() = default;
cursor::cursor(cursor&&) noexcept = default;
cursor& cursor::operator=(cursor&&) noexcept = default;

error cursor::open(const directory& dir, const security& s) noexcept {
  close();
  // The security by its place in its directory: a copy the caller made still names it.
  const auto index = static_cast<std::size_t>(s.index);
  if (!dir.p || s.index < 0 || index >= dir.p->list.size())
    return failed(failure::no_price_file, ENOENT, s.price_file.c_str());
  const directory::impl& d = *dir.p;
  const security& known = d.list[index];
  char path[filen_t::name_capacity];
  joined(d.dir, known.price_file.c_str(), path);
  if (!p || &p->host != &d.host) {
    p.reset();
    try {
      p = std::make_unique<impl>(d.host);
    } catch (...) {
      return failed(failure::out_of_memory, ENOMEM, path);
    }
  }
  if (!p->prices.usable()) return failed(failure::out_of_memory, ENOMEM, path);
  // The reason the directory met, the system's own: a file that is not there, or one that is
  // but may not be read, is a directory, a loop of links, or could not be read.
  if (known.damage.price_file_missing)
    return failed(failure::no_price_file, d.why_not[index] ? d.why_not[index] : ENOENT, path);
  if (known.records == 0 && d.why_not[index] != 0)
    return failed(failure::read_failed, d.why_not[index], path);
  if (known.records == 0) return {};
  const std::int16_t result = p->prices.open(path, static_cast<std::uint16_t>(known.record_length),
                                             static_cast<std::uint16_t>(known.record_length), 0);
  if (result != filen_t::opened)
    return failed(result == filen_t::cannot_read ? failure::read_failed : failure::no_price_file,
                  p->prices.open_error(), path);
  std::memcpy(p->path, path, sizeof path);
  // The file may have changed since the directory looked: never past what it holds now.
  const dd::readable_rows_t r = dd::readable_rows(
      p->prices.header_bytes_read(), static_cast<std::uint16_t>(known.record_length),
      dd::price_last_record(p->prices.header()), p->prices.records());
  const auto listed = static_cast<std::int32_t>(known.records);
  p->layout = d.layouts[index];
  p->reclen = static_cast<std::size_t>(known.record_length);
  p->count = r.rows < listed ? r.rows : listed;
  return {};
}

bool cursor::next(record& out) noexcept { return read(&out, 1) == 1; }

namespace {

// Up to n records of the cursor from at, each run the file supplies handed to take(first,
// run, done) (its first record's bytes, how many, the records before it); gives how many.
// Only records the file supplied whole: one cut short meanwhile ends here.
template <typename Take>
std::size_t read_runs(filen_t& prices, std::int32_t& at, std::int32_t count, std::size_t n,
                      Take take) {
  std::size_t done = 0;
  while (done < n && at < count) {
    const std::size_t left = n - done;
    const std::int32_t want =
        left < static_cast<std::size_t>(count - at) ? static_cast<std::int32_t>(left) : count - at;
    std::int32_t run = 0;
    const std::uint8_t* first = prices.get_run(at, want, run);
    if (!first || run <= 0) break;
    take(first, static_cast<std::size_t>(run), done);
    done += static_cast<std::size_t>(run);
    at += run;
  }
  return done;
}

// Why a read of n records gave only got before the cursor's end: a failed read of the price
// file, kept on the cursor; or the file cut short meanwhile, whose end is then the cursor's.
void settle(filen_t& prices, std::size_t got, std::size_t n, std::int32_t at, std::int32_t& count,
            const char* path, error& stop) {
  stop = {};
  if (got >= n || at >= count) return;
  if (const platform::error_t why = prices.read_error())
    stop = failed(failure::read_failed, why, path);
  else
    count = at;
}

}  // namespace

std::size_t cursor::read(record* out, std::size_t n) noexcept {
  if (!p) return 0;
  impl& c = *p;
  const std::size_t got =
      read_runs(c.prices, c.at, c.count, n,
                [&c, out](const std::uint8_t* first, std::size_t run, std::size_t done) {
                  for (std::size_t i = 0; i < run; ++i)
                    out[done + i] = reader::decoded(first + c.reclen * i, c.layout);
                });
  settle(c.prices, got, n, c.at, c.count, c.path, c.stop);
  return got;
}

std::size_t cursor::read(const columns& out, std::size_t n) noexcept {
  if (!p) return 0;
  impl& c = *p;
  const std::size_t got =
      read_runs(c.prices, c.at, c.count, n,
                [&c, &out](const std::uint8_t* first, std::size_t run, std::size_t done) {
                  reader::decode_columns(first, c.reclen, run, c.layout, out, done, c.times);
                });
  settle(c.prices, got, n, c.at, c.count, c.path, c.stop);
  return got;
}

bool cursor::seek_date(int year, int month, int day) noexcept {
  if (!p) return false;
  impl& c = *p;
  const long wanted = (static_cast<long>(year) * 100 + month) * 100 + day;
  c.at = 0;
  c.stop = {};
  while (c.at < c.count) {
    std::int32_t run = 0;
    const std::uint8_t* first = c.prices.get_run(c.at, c.count - c.at, run);
    if (!first || run <= 0) {
      settle(c.prices, 0, 1, c.at, c.count, c.path, c.stop);
      return false;
    }
    for (std::int32_t i = 0; i < run; ++i) {
      const std::uint8_t* record = first + c.reclen * static_cast<std::size_t>(i);
      int y = 0, m = 0, d = 0;
      if (dd::date_parts(dd::mbf_to_ieee(record), y, m, d) &&
          (static_cast<long>(y) * 100 + m) * 100 + d >= wanted) {
        c.at += i;
        return true;
      }
    }
    c.at += run;
  }
  return false;
}

bool cursor::seek(std::size_t n) noexcept {
  if (!p || n > static_cast<std::size_t>(p->count)) return false;
  p->at = static_cast<std::int32_t>(n);
  return true;
}
std::size_t cursor::position() const noexcept { return p ? static_cast<std::size_t>(p->at) : 0; }
std::size_t cursor::remaining() const noexcept {
  return p ? static_cast<std::size_t>(p->count - p->at) : 0;
}
error cursor::status() const noexcept { return p ? p->stop : error(); }
void cursor::close() noexcept {
  if (!p) return;
  p->prices.close();
  p->at = 0;
  p->count = 0;
  p->stop = {};
}

}  // namespace dat2csv
