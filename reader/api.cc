// The public reading library: dat2csv::directory and dat2csv::cursor, straight over the record
// file, with the converter's plan deciding what each security can give.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "dat2csv/reader.h"
#include "data_directory/cp866.h"
#include "data_directory/data_file_name.h"
#include "data_directory/layout.h"
#include "data_directory/mbf.h"
#include "data_directory/resolve_name.h"
#include "plan/outcomes.h"
#include "plan/plan.h"
#include "plan/rules.h"
#include "reader/library_host.h"
#include "record_file/filen.h"

namespace dat2csv {
namespace {

namespace dd = data_directory;
using record_file::filen_t;

// Days from 1970-01-01 to a day of the proleptic Gregorian calendar (H. Hinnant's algorithm).
std::int32_t days_from_civil(int y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

float field(const std::uint8_t* bytes, int f) {
  return f < 0 ? 0.0f : dd::mbf_to_ieee(dd::record_field(bytes, static_cast<unsigned>(f)));
}

// One price record by its security's layout; the fields the layout lacks are 0.
record decoded(const std::uint8_t* bytes, const dd::field_layout_t& layout) {
  record r;
  r.raw_date = field(bytes, 0);
  int year = 0, month = 0, day = 0;
  if (dd::date_parts(r.raw_date, year, month, day)) {
    r.date.valid = true;
    r.date.year = year;
    r.date.month = month;
    r.date.day = day;
    r.date.days = days_from_civil(year, month, day);
  }
  if (layout.time >= 0) {
    r.raw_time = field(bytes, layout.time);
    int hours = 0, minutes = 0, seconds = 0;
    if (dd::time_parts(r.raw_time, hours, minutes, seconds)) {
      r.time.valid = true;
      r.time.hours = hours;
      r.time.minutes = minutes;
      r.time.second = seconds;
      r.time.seconds = hours * 3600 + minutes * 60 + seconds;
    }
  }
  r.open = field(bytes, layout.open);
  r.high = field(bytes, layout.high);
  r.low = field(bytes, layout.low);
  r.close = field(bytes, layout.close);
  r.volume = field(bytes, layout.volume);
  r.oi = field(bytes, layout.oi);
  return r;
}

std::string joined(const std::string& dir, const char* name) {
  char path[filen_t::name_capacity];
  if (!dd::join_path(dir.c_str(), name, path, sizeof path)) return dir + "/" + name;
  return path;
}

error failed(failure what, platform::error_t why, std::string path) {
  return {what, why ? std::error_code(why, std::generic_category()) : std::error_code(),
          std::move(path)};
}

// Opens a file of the data directory, read only, under the name it has there (found: that
// name, without the directory): the record file's result (opened, cannot_open, cannot_read),
// with the system's reason in why when it is not opened.
std::int16_t open_data_file(platform::host_t& host, filen_t& f, const std::string& dir,
                            const char* name, std::uint16_t hdrlen, std::uint16_t reclen,
                            platform::error_t& why, std::string* found = nullptr) {
  char path[filen_t::name_capacity];
  char resolved[filen_t::name_capacity];
  why = ENAMETOOLONG;
  if (!dd::join_path(dir.c_str(), name, path, sizeof path)) return filen_t::cannot_open;
  if (!dd::resolve_name(host, path, resolved, sizeof resolved)) return filen_t::cannot_open;
  if (found) {
    const char* slash = std::strrchr(resolved, '/');
    *found = slash ? slash + 1 : resolved;
  }
  const std::int16_t result = f.open(resolved, hdrlen, reclen, 0);
  why = f.open_error();
  return result;
}

bool same_ignoring_ascii_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Value k of a column whose values lie stride bytes apart (0: packed); nothing for no column.
template <typename T, typename V>
void put(T* column, std::size_t k, std::ptrdiff_t stride, V value) {
  if (!column) return;
  const std::size_t step = stride ? static_cast<std::size_t>(stride) : sizeof(T);
  T v = static_cast<T>(value);
  std::memcpy(reinterpret_cast<unsigned char*>(column) + k * step, &v, sizeof v);
}

const std::vector<security> no_securities;
const std::string no_path;

}  // namespace

const char* version() { return DAT2CSV_LIBRARY_VERSION; }

error::error(failure what, std::error_code code, std::string path)
    : kind(what), why(code), file(std::move(path)) {}

std::string error::message() const {
  if (kind == failure::none) return "";
  const plan::fact_t fact = plan::fact_of(kind);
  const std::string reason = why ? why.message() : std::string();
  plan::words_args_t args;
  args.reason = reason.c_str();
  char what[512];
  plan::expand(plan::words_of(fact).english, args, what, sizeof what);
  return file + ": " + what;
}

std::string cp866_to_utf8(const std::string& bytes) {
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
  std::string path;  // as the caller gave it
  std::string dir;   // the files' directory ("" for the current one)
  bool short_index = false;
  bool no_emaster = false;
  // No securities, master closed: as before an open.
  void forget() {
    master.close();
    list.clear();
    layouts.clear();
    why_not.clear();
  }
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
    found.clear();
    const std::int16_t result =
        open_data_file(host, file, dir, dd::data_file_name(entry.file_number).text,
                       entry.record_length, entry.record_length, why, &found);
    plan::price_facts_t facts = plan::price_facts(
        result == filen_t::opened, file.header_bytes_read(), file.header(), file.records());
    facts.unreadable = result == filen_t::cannot_read;
    facts.why = why;
    file.close();
    return facts;
  }
  plan::output_facts_t output(const plan::plan_t&) override { return {}; }
  // The latest price file's name on disk, where it was found.
  [[nodiscard]] const std::string& found_name() const { return found; }

 private:
  std::string found;
  platform::host_t& host;
  filen_t& file;
  const std::string& dir;
};

}  // namespace

directory::directory() : p(std::make_unique<impl>(reader::library_host())) {}
directory::~directory() = default;
directory::directory(directory&&) noexcept = default;
directory& directory::operator=(directory&&) noexcept = default;

error directory::open(const std::string& path) {
  // A directory moved from is empty, and opens again.
  if (!p) p = std::make_unique<impl>(reader::library_host());
  impl& d = *p;
  d.forget();
  d.short_index = false;
  d.no_emaster = false;
  d.path = path;
  d.dir = path == "." ? "" : path;
  if (path.size() > plan::longest_data_dir)
    return failed(failure::name_too_long, ENAMETOOLONG, joined(path, "master"));
  if (!d.master.usable() || !d.prices.usable())
    return failed(failure::out_of_memory, ENOMEM, joined(path, "master"));
  platform::error_t why = 0;
  const std::int16_t master_opened =
      open_data_file(d.host, d.master, d.dir, "master", dd::master_hdrlen, dd::master_reclen, why);
  if (master_opened != filen_t::opened)
    return failed(master_opened == filen_t::cannot_read ? failure::read_failed : failure::no_master,
                  why, joined(path, "master"));
  // None of emaster's bytes are needed: as the command line, the directory opens without it.
  if (open_data_file(d.host, d.prices, d.dir, "emaster", dd::emaster_hdrlen, dd::emaster_reclen,
                     why) == filen_t::opened) {
    d.prices.close();
  } else {
    d.no_emaster = true;
  }
  if (d.master.header_bytes_read() < dd::master_hdrlen) {
    d.master.close();
    return failed(failure::damaged_master, 0, joined(path, "master"));
  }
  std::int32_t entries = dd::master_entry_count(d.master.header());
  if (entries > d.master.records()) {
    d.short_index = true;
    entries = d.master.records();
  }

  // The converter's own decision, every period taken, tells what can be read.
  plan::plan_options_t every_period = plan::plan_options(plan::library_rules(d.host));
  every_period.all_periods = true;
  library_source_t source(d.host, d.prices, d.dir);
  for (std::int32_t i = 0; i < entries; ++i) {
    // Only entries master supplied whole: a failed read is the directory's failure, a master
    // cut short meanwhile gives the entries read.
    std::int32_t whole = 0;
    const std::uint8_t* entry = d.master.get_run(i, 1, whole);
    if (!entry) {
      if (const platform::error_t e = d.master.read_error()) {
        d.forget();
        return failed(failure::read_failed, e, joined(path, "master"));
      }
      d.short_index = true;
      break;
    }
    const dd::index_entry_t e = dd::decode_entry(entry, i);
    plan::security_facts_t facts;
    const plan::plan_t plan = plan::gather(e, every_period, source, facts);
    security s;
    s.index = i;
    s.file_number = e.file_number;
    s.price_file = source.found_name().empty() ? dd::data_file_name(e.file_number).text
                                               : source.found_name();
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
    s.records = plan.exported() ? plan.records : 0;
    s.has_time = plan.has_layout && plan.layout.time >= 0;
    s.has_open = plan.has_layout && plan.layout.open >= 0;
    s.has_oi = plan.has_layout && plan.layout.oi >= 0;
    d.list.push_back(std::move(s));
    d.layouts.push_back(plan.layout);
    d.why_not.push_back(facts.prices.why);
  }
  d.master.close();
  return {};
}

const std::vector<security>& directory::securities() const { return p ? p->list : no_securities; }

const security* directory::find(const std::string& name) const {
  for (const security& s : securities()) {
    const dd::data_file_name_t built = dd::data_file_name(static_cast<std::int16_t>(s.file_number));
    if (same_ignoring_ascii_case(s.name, name) || same_ignoring_ascii_case(built.text, name) ||
        same_ignoring_ascii_case(s.price_file, name))
      return &s;
  }
  return nullptr;
}

bool directory::fewer_entries() const { return p && p->short_index; }
bool directory::emaster_missing() const { return p && p->no_emaster; }

const std::string& directory::path() const { return p ? p->path : no_path; }

struct cursor::impl {
  explicit impl(platform::host_t& h) : host(h), prices(16384, h, false) {}
  platform::host_t& host;
  filen_t prices;
  dd::field_layout_t layout{};
  std::size_t reclen = 0;
  std::int32_t at = 0;
  std::int32_t count = 0;
  error failure;  // why the latest read stopped short
  std::string path;
};

cursor::cursor() = default;
cursor::~cursor() = default;
cursor::cursor(cursor&&) noexcept = default;
cursor& cursor::operator=(cursor&&) noexcept = default;

error cursor::open(const directory& dir, const security& s) {
  close();
  // The security by its place in its directory: a copy the caller made still names it.
  const auto index = static_cast<std::size_t>(s.index);
  if (!dir.p || index >= dir.p->list.size())
    return failed(failure::no_price_file, ENOENT, s.price_file);
  const directory::impl& d = *dir.p;
  if (!p || &p->host != &d.host) p = std::make_unique<impl>(d.host);
  const security& known = d.list[index];
  const std::string path = joined(d.dir, known.price_file.c_str());
  if (!p->prices.usable()) return failed(failure::out_of_memory, ENOMEM, path);
  // The reason the directory met, the system's own: a file that is not there, or one that is
  // but may not be read, is a directory, a loop of links, or could not be read.
  if (known.damage.price_file_missing)
    return failed(failure::no_price_file, d.why_not[index] ? d.why_not[index] : ENOENT, path);
  if (known.records <= 0 && d.why_not[index] != 0)
    return failed(failure::read_failed, d.why_not[index], path);
  if (known.records <= 0) return {};
  const std::int16_t result =
      p->prices.open(path.c_str(), static_cast<std::uint16_t>(known.record_length),
                     static_cast<std::uint16_t>(known.record_length), 0);
  if (result != filen_t::opened)
    return failed(result == filen_t::cannot_read ? failure::read_failed : failure::no_price_file,
                  p->prices.open_error(), path);
  p->path = path;
  // The file may have changed since the directory looked: never past what it holds now.
  const dd::readable_rows_t r = dd::readable_rows(
      p->prices.header_bytes_read(), static_cast<std::uint16_t>(known.record_length),
      dd::price_last_record(p->prices.header()), p->prices.records());
  p->layout = d.layouts[index];
  p->reclen = static_cast<std::size_t>(known.record_length);
  p->count = r.rows < known.records ? r.rows : known.records;
  return {};
}

bool cursor::next(record& out) { return read(&out, 1) == 1; }

namespace {

// Up to n records of the cursor, record k decoded and handed to take(k, record); gives how
// many were read. Only records the file supplied whole: one cut short meanwhile ends here.
template <typename Take>
std::size_t read_records(filen_t& prices, const dd::field_layout_t& layout, std::size_t reclen,
                         std::int32_t& at, std::int32_t count, std::size_t n, Take take) {
  std::size_t done = 0;
  while (done < n && at < count) {
    const std::size_t left = n - done;
    const std::int32_t want =
        left < static_cast<std::size_t>(count - at) ? static_cast<std::int32_t>(left) : count - at;
    std::int32_t run = 0;
    const std::uint8_t* first = prices.get_run(at, want, run);
    if (!first || run <= 0) break;
    for (std::int32_t i = 0; i < run; ++i)
      take(done + static_cast<std::size_t>(i),
           decoded(first + reclen * static_cast<std::size_t>(i), layout));
    done += static_cast<std::size_t>(run);
    at += run;
  }
  return done;
}

}  // namespace

namespace {

// Why a read of n records gave only got: a failed read of the price file, or none.
error stopped(filen_t& prices, std::size_t got, std::size_t n, std::int32_t at, std::int32_t count,
              const std::string& path) {
  if (got < n && at < count && prices.read_error() != 0)
    return failed(failure::read_failed, prices.read_error(), path);
  return {};
}

}  // namespace

std::size_t cursor::read(record* out, std::size_t n) {
  if (!p) return 0;
  const std::size_t got = read_records(p->prices, p->layout, p->reclen, p->at, p->count, n,
                                       [out](std::size_t k, const record& r) { out[k] = r; });
  p->failure = stopped(p->prices, got, n, p->at, p->count, p->path);
  return got;
}

std::size_t cursor::read(const columns& out, std::size_t n) {
  if (!p) return 0;
  const std::size_t got = read_records(p->prices, p->layout, p->reclen, p->at, p->count, n,
                      [&out](std::size_t k, const record& r) {
                        const std::int32_t date = r.date.valid ? r.date.days : columns::invalid_value;
                        const std::int32_t time = r.time.valid ? r.time.seconds : columns::invalid_value;
                        put(out.date, k, out.stride, date);
                        put(out.time, k, out.stride, time);
                        put(out.date64, k, out.stride, r.date.valid ? date : columns::invalid_value64);
                        put(out.time64, k, out.stride, r.time.valid ? time : columns::invalid_value64);
                        put(out.open, k, out.stride, r.open);
                        put(out.high, k, out.stride, r.high);
                        put(out.low, k, out.stride, r.low);
                        put(out.close, k, out.stride, r.close);
                        put(out.volume, k, out.stride, r.volume);
                        put(out.oi, k, out.stride, r.oi);
                        put(out.raw_date, k, out.stride, r.raw_date);
                        put(out.raw_time, k, out.stride, r.raw_time);
                      });
  p->failure = stopped(p->prices, got, n, p->at, p->count, p->path);
  return got;
}

error cursor::status() const { return p ? p->failure : error(); }

bool cursor::seek(std::int32_t n) {
  if (!p || n < 0 || n > p->count) return false;
  p->at = n;
  return true;
}
std::int32_t cursor::position() const { return p ? p->at : 0; }
std::int32_t cursor::remaining() const { return p ? p->count - p->at : 0; }
void cursor::close() {
  if (!p) return;
  p->prices.close();
  p->at = 0;
  p->count = 0;
  p->failure = {};
}

}  // namespace dat2csv
