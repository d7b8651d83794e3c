/*
 * Lists the securities of a data directory and decodes their price records. directory_t::open
 * checks master and emaster and settles the number of entries; security() then decodes one entry,
 * looks at its price file and lets the converter's plan decide what can be read. The security_t it
 * fills is what cursor_t::open needs, and the cursor decodes records by the layout found there.
 * master stays open between calls, while the directory's one prices file serves emaster and each
 * price file in turn.
 */
#include "reader/reader.h"

#include <cstdio>
#include <cstring>

#include "data_directory/data_file_name.h"
#include "data_directory/resolve_name.h"
#include "export/plan.h"

namespace reader {
namespace {

namespace dd = data_directory;
using record_file::filen_t;

// Opens a file of the data directory, read only, under the name it has there.
bool open_data_file(platform::host_t& host, filen_t& f, const char* dir, const char* name,
                    std::uint16_t hdrlen, std::uint16_t reclen, char* found = nullptr) {
  // The joined path is first resolved to the name the file has on the host, so F1.DAT is found for
  // f1.dat. found, if given, gets that name without its directory and must have room for
  // name_capacity bytes; it is filled before the open is tried, so it may be set even when false
  // is returned.
  char path[filen_t::name_capacity];
  char resolved[filen_t::name_capacity];
  if (!dd::join_path(dir, name, path, sizeof path)) return false;
  if (!dd::resolve_name(host, path, resolved, sizeof resolved)) return false;
  if (found) {
    const char* slash = std::strrchr(resolved, '/');
    std::snprintf(found, filen_t::name_capacity, "%s", slash ? slash + 1 : resolved);
  }
  return f.open(resolved, hdrlen, reclen, 0) == filen_t::opened;
}

// A negative field number means the layout has no such field, and gives 0.
float field(const std::uint8_t* record, int f) {
  return f < 0 ? 0.0f : dd::mbf_to_ieee(dd::record_field(record, static_cast<unsigned>(f)));
}

}  // namespace

directory_t::directory_t(platform::host_t& h)
    : host(h),
      master(1024, h, false),
      prices(1024, h, false),
      dir{},
      entries(0),
      short_index(false) {}

// May be called again: the former master is closed and the counts are reset before anything can
// fail, so after a failure the directory has no entries.
open_status_t directory_t::open(const char* path) {
  master.close();
  entries = 0;
  short_index = false;
  std::snprintf(dir, sizeof dir, "%s", std::strcmp(path, ".") == 0 ? "" : path);
  if (!master.usable() || !prices.usable()) return open_status_t::no_memory;
  if (!open_data_file(host, master, dir, "master", dd::master_hdrlen, dd::master_reclen)) {
    why = host.last_error();
    return open_status_t::no_master;
  }
  // emaster must be there; none of it is read but its header.
  if (!open_data_file(host, prices, dir, "emaster", dd::emaster_hdrlen, dd::emaster_reclen)) {
    // The reason is taken before master is closed, so that the close cannot replace it.
    why = host.last_error();
    master.close();
    return open_status_t::no_emaster;
  }
  prices.close();
  // Checked before the entry count is taken, which lies in this header.
  if (master.header_bytes_read() < dd::master_hdrlen) {
    master.close();
    return open_status_t::damaged_master;
  }
  // The count is held to the records master really has: 9 claimed and 7 present gives 7 entries,
  // with short_index set.
  entries = dd::master_entry_count(master.header());
  if (entries > master.records()) {
    short_index = true;
    entries = master.records();
  }
  return open_status_t::opened;
}

bool directory_t::price_name(const security_t& s, char* out) const {
  return dd::join_path(dir, s.price_file, out, filen_t::name_capacity);
}

// out is written only on success. A price file that is missing or damaged is no failure here: the
// entry is still given, with its damage flags set and no records.
bool directory_t::security(std::int32_t i, security_t& out) {
  if (i < 0 || i >= entries) return false;
  const std::uint8_t* entry = master.get(i);
  if (!entry) return false;
  csv_export::security_facts_t facts;
  facts.entry = dd::decode_entry(entry, i);
  const dd::index_entry_t& e = facts.entry;
  security_t s{};
  s.index = i;
  s.file_number = e.file_number;
  s.record_length = e.record_length;
  s.field_count = e.field_count;
  s.period = e.period;
  std::memcpy(s.name_bytes, e.name, sizeof s.name_bytes);
  const std::size_t n = dd::name_length(s.name_bytes);
  std::memcpy(s.name, s.name_bytes, n);
  // The name may fill all of name_bytes, so name needs one byte more for this end.
  s.name[n] = 0;

  // The converter's own decision, every period taken, tells what can be read.
  csv_export::plan_options_t every_period;
  every_period.all_periods = true;
  every_period.to_stdout = true;  // no CSV name is looked at
  const char* built = dd::data_file_name("", s.file_number, 0);
  // The record length is passed twice because the header of a price file takes the room of one
  // record.
  const bool opened =
      open_data_file(host, prices, dir, built, s.record_length, s.record_length, s.price_file);
  // A file that could not be opened keeps the name built from its number, so it can still be
  // named.
  if (!opened) std::snprintf(s.price_file, sizeof s.price_file, "%s", built);
  facts.prices = csv_export::price_facts(opened, prices.header_bytes_read(), prices.header(),
                                         prices.records());
  prices.close();
  const csv_export::plan_t plan = csv_export::plan_security(facts, every_period);
  s.has_layout = plan.has_layout;
  s.layout = plan.layout;
  s.damage.too_few_fields = !plan.has_layout;
  s.damage.price_file_missing = plan.skip == csv_export::skip_t::cannot_open_prices;
  s.damage.record_too_short = plan.skip == csv_export::skip_t::bad_record_length;
  s.damage.short_header = plan.short_header;
  s.damage.whole_records_only = plan.whole_only;
  // Records to read need a layout and the room for its fields.
  s.records = plan.exported() ? plan.records : 0;
  out = s;
  return true;
}

// The raw date and time are kept even when they are no real day or hour; the valid flags tell.
// Fields absent from the layout are 0, and has_open and has_oi tell that from a stored 0.
record_t decode_record(const std::uint8_t* record, const dd::field_layout_t& layout) {
  record_t r{};
  r.date = field(record, 0);
  r.date_valid = dd::date_parts(r.date, r.year, r.month, r.day);
  if (layout.time >= 0) {
    r.time = field(record, layout.time);
    r.time_valid = dd::time_parts(r.time, r.hours, r.minutes, r.seconds);
  }
  r.open = field(record, layout.open);
  r.high = field(record, layout.high);
  r.low = field(record, layout.low);
  r.close = field(record, layout.close);
  r.volume = field(record, layout.volume);
  r.oi = field(record, layout.oi);
  r.has_open = layout.open >= 0;
  r.has_oi = layout.oi >= 0;
  return r;
}

cursor_t::cursor_t(platform::host_t& h) : prices(16384, h, false), layout{}, at(0), count(0) {}

// s must come from dir, whose path its price file is joined to. False also means that there is
// nothing to read.
bool cursor_t::open(const directory_t& dir, const security_t& s) {
  close();
  if (!s.has_layout || s.records <= 0) return false;
  char path[filen_t::name_capacity];
  if (!dir.price_name(s, path)) return false;
  if (prices.open(path, s.record_length, s.record_length, 0) != filen_t::opened) return false;
  // The file may have changed since security() looked: never past what it holds now.
  const dd::readable_rows_t r =
      dd::readable_rows(prices.header_bytes_read(), s.record_length,
                        dd::price_last_record(prices.header()), prices.records());
  layout = s.layout;
  // The smaller count wins, so records added since security() looked are not read either.
  count = r.rows < s.records ? r.rows : s.records;
  return count > 0;
}

bool cursor_t::next(record_t& out) { return read(&out, 1) == 1; }

std::size_t cursor_t::read(record_t* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n && at < count) {
    // Only records the file supplied whole: one cut short meanwhile ends here.
    std::int32_t whole = 0;
    // A null record ends the read without moving at, so the position stays at the first record not
    // delivered.
    const std::uint8_t* record = prices.get_run(at, 1, whole);
    if (!record) break;
    out[done++] = decode_record(record, layout);
    ++at;
  }
  return done;
}

// n may equal count, which is the end: with 30 records seek(30) succeeds and the next read gives
// none, while seek(31) is refused and moves nothing.
bool cursor_t::seek(std::int32_t n) {
  if (n < 0 || n > count) return false;
  at = n;
  return true;
}

// With count at 0, read gives nothing and seek accepts only 0 until the next open.
void cursor_t::close() {
  prices.close();
  at = 0;
  count = 0;
}

}  // namespace reader
