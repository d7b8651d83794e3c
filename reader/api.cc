// The public reading library: dat2csv::directory and dat2csv::cursor over the reader's own
// objects, on the program's host (or, for the tests, another one; see api_access.h).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "dat2csv/reader.h"
#include "data_directory/cp866.h"
#include "data_directory/data_file_name.h"
#include "data_directory/resolve_name.h"
#include "export/csv_name.h"
#include "reader/api_access.h"
#include "reader/reader.h"

namespace dat2csv {
namespace {

namespace dd = data_directory;

// Days from 1970-01-01 to a day of the proleptic Gregorian calendar (H. Hinnant's algorithm).
std::int32_t days_from_civil(int y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

record decoded(const reader::record_t& r) {
  record out;
  out.raw_date = r.date;
  out.raw_time = r.time;
  out.date.valid = r.date_valid;
  if (r.date_valid) {
    out.date.year = r.year;
    out.date.month = r.month;
    out.date.day = r.day;
    out.date.days = days_from_civil(r.year, r.month, r.day);
  }
  out.time.valid = r.time_valid;
  if (r.time_valid) {
    out.time.hours = r.hours;
    out.time.minutes = r.minutes;
    out.time.second = r.seconds;
    out.time.seconds = r.hours * 3600 + r.minutes * 60 + r.seconds;
  }
  out.open = r.open;
  out.high = r.high;
  out.low = r.low;
  out.close = r.close;
  out.volume = r.volume;
  out.oi = r.oi;
  return out;
}

std::string joined(const std::string& dir, const char* name) {
  char path[record_file::filen_t::name_capacity];
  if (!dd::join_path(dir.c_str(), name, path, sizeof path)) return dir + "/" + name;
  return path;
}

error failed(failure what, platform::error_t why, std::string path) {
  return {what, why ? std::error_code(why, std::generic_category()) : std::error_code(),
          std::move(path)};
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

}  // namespace

const char* version() { return "2.0.0"; }

error::error(failure what, std::error_code code, std::string path)
    : kind(what), why(code), file(std::move(path)) {}

std::string error::message() const {
  switch (kind) {
    case failure::none:
      return "";
    case failure::damaged_master:
      return file + ": damaged: shorter than its 53-byte header";
    default:
      return file + ": cannot open" + (why ? ": " + why.message() : std::string());
  }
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
  explicit impl(platform::host_t& h) : host(h), dir(h) {}
  platform::host_t& host;
  reader::directory_t dir;
  std::vector<security> list;
  std::vector<reader::security_t> inner;
  std::string path;
};

directory::directory() : p(std::make_unique<impl>(platform::default_host())) {}
directory::~directory() = default;
directory::directory(directory&&) noexcept = default;
directory& directory::operator=(directory&&) noexcept = default;

directory access::make_directory(platform::host_t& host) {
  directory d;
  d.p = std::make_unique<directory::impl>(host);
  return d;
}

error directory::open(const std::string& path) {
  p->list.clear();
  p->inner.clear();
  p->path = path;
  if (path.size() >= record_file::filen_t::name_capacity - 10)
    return failed(failure::name_too_long, ENAMETOOLONG, joined(path, "master"));
  switch (p->dir.open(path.c_str())) {
    case reader::open_status_t::opened:
      break;
    case reader::open_status_t::no_master:
      return failed(failure::no_master, p->dir.failure(), joined(path, "master"));
    case reader::open_status_t::no_emaster:
      return failed(failure::no_emaster, p->dir.failure(), joined(path, "emaster"));
    case reader::open_status_t::damaged_master:
      return failed(failure::damaged_master, 0, joined(path, "master"));
    case reader::open_status_t::no_memory:
      return failed(failure::out_of_memory, ENOMEM, joined(path, "master"));
  }
  csv_export::csv_name_rules_t rules;
  rules.windows = p->host.windows_names();
  rules.control_bytes = true;
  rules.unicode = true;
  rules.stand_in = true;
  reader::security_t s{};
  for (std::int32_t i = 0; p->dir.security(i, s); ++i) {
    security out;
    out.index = s.index;
    out.file_number = s.file_number;
    out.price_file = s.price_file;
    std::memcpy(out.raw_name, s.name_bytes, sizeof out.raw_name);
    rules.file_number = s.file_number;
    out.name = csv_export::csv_file_name(s.name_bytes, rules).stem;
    out.period = s.period;
    out.field_count = s.field_count;
    out.record_length = s.record_length;
    out.records = s.records;
    out.damage.price_file_missing = s.damage.price_file_missing;
    out.damage.too_few_fields = s.damage.too_few_fields;
    out.damage.record_too_short = s.damage.record_too_short;
    out.damage.short_header = s.damage.short_header;
    out.damage.whole_records_only = s.damage.whole_records_only;
    out.has_time = s.has_layout && s.layout.time >= 0;
    out.has_open = s.has_layout && s.layout.open >= 0;
    out.has_oi = s.has_layout && s.layout.oi >= 0;
    p->list.push_back(std::move(out));
    p->inner.push_back(s);
  }
  return {};
}

const std::vector<security>& directory::securities() const { return p->list; }

const security* directory::find(const std::string& name) const {
  for (const security& s : p->list) {
    const std::string built = dd::data_file_name("", static_cast<std::int16_t>(s.file_number), 0);
    if (same_ignoring_ascii_case(s.name, name) || same_ignoring_ascii_case(built, name) ||
        same_ignoring_ascii_case(s.price_file, name))
      return &s;
  }
  return nullptr;
}

bool directory::fewer_entries() const { return p->dir.fewer_entries(); }

const std::string& directory::path() const { return p->path; }

struct cursor::impl {
  explicit impl(platform::host_t& h) : host(h), cur(h) {}
  platform::host_t& host;
  reader::cursor_t cur;
};

cursor::cursor() = default;
cursor::~cursor() = default;
cursor::cursor(cursor&&) noexcept = default;
cursor& cursor::operator=(cursor&&) noexcept = default;

error cursor::open(const directory& dir, const security& s) {
  // The security by its place in its directory: a copy the caller made still names it.
  const auto index = static_cast<std::size_t>(s.index);
  if (index >= dir.p->inner.size()) return failed(failure::no_price_file, ENOENT, s.price_file);
  if (!p || &p->host != &dir.p->host) p = std::make_unique<impl>(dir.p->host);
  const std::string path = joined(dir.p->path, s.price_file.c_str());
  if (!p->cur.usable()) return failed(failure::out_of_memory, ENOMEM, path);
  const reader::security_t& inner = dir.p->inner[index];
  if (inner.damage.price_file_missing) return failed(failure::no_price_file, ENOENT, path);
  if (!p->cur.open(dir.p->dir, inner) && inner.records > 0)
    return failed(failure::no_price_file, p->host.last_error(), path);
  return {};
}

bool cursor::next(record& out) { return read(&out, 1) == 1; }

namespace {

// Up to n records through the reader's batches, record k handed to take(k, record); gives how
// many were read.
template <typename Take>
std::size_t read_decoded(reader::cursor_t& cur, std::size_t n, Take take) {
  constexpr std::size_t batch_size = 128;
  reader::record_t batch[batch_size];
  std::size_t done = 0;
  while (done < n) {
    const std::size_t want = n - done < batch_size ? n - done : batch_size;
    const std::size_t got = cur.read(batch, want);
    for (std::size_t i = 0; i < got; ++i) take(done + i, decoded(batch[i]));
    done += got;
    if (got < want) break;
  }
  return done;
}

}  // namespace

std::size_t cursor::read(record* out, std::size_t n) {
  if (!p) return 0;
  return read_decoded(p->cur, n, [out](std::size_t k, const record& r) { out[k] = r; });
}

std::size_t cursor::read(const columns& out, std::size_t n) {
  if (!p) return 0;
  return read_decoded(p->cur, n, [&out](std::size_t k, const record& r) {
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
}

bool cursor::seek(std::int32_t n) { return p && p->cur.seek(n); }
std::int32_t cursor::position() const { return p ? p->cur.position() : 0; }
std::int32_t cursor::remaining() const { return p ? p->cur.remaining() : 0; }
void cursor::close() {
  if (p) p->cur.close();
}

}  // namespace dat2csv
