/*
 * Turns each reported event into one line of English and picks the stream for it. report first
 * makes printable text of the paths, the period and the system's reason, then a switch composes
 * the message and marks it as information or a warning; an event with neither mark is an error.
 * Information appears only when verbose, warnings unless quiet, and errors in either case. The
 * text is built in buffers of fixed size, and what does not fit is dropped. The standard output is
 * flushed before a warning or error is written, so that the lines keep their order on a terminal.
 */
#include "export/english_reporter.h"

#include <cstdio>
#include <cstring>

#include "data_directory/layout.h"
#include "platform/console.h"

namespace csv_export {
namespace {

// Tells the characters a name may hold without being quoted. A zero byte would count as plain too,
// since strchr also finds the end of its string; quote_name stops at the zero before asking.
bool plain(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("%+,-./:=@^_", c) != nullptr;
}

// The length of the UTF-8 character at s (2 to 4), or 0 when s does not start one.
std::size_t utf8_length(const unsigned char* s) {
  const unsigned char c = s[0];
  // C0 and C1 start no valid character and give 0, as do the continuation bytes 80 to BF. F5 and
  // above would fall into the arm for 3, so the next line turns them away.
  const std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  if (n == 0 || c >= 0xF5) return 0;
  // A zero byte is no continuation byte, so a character cut off by the end of the string gives 0
  // and nothing past the end is read.
  for (std::size_t i = 1; i < n; ++i)
    if ((s[i] & 0xC0) != 0x80) return 0;
  return n;
}

// Appends to a caller's buffer and keeps it terminated. A piece goes in whole or not at all, which
// never splits a UTF-8 character or an escape. With a capacity of 0 nothing is written.
class text_t {
 public:
  text_t(char* o, std::size_t c) : out(o), cap(c) {
    if (cap) out[0] = 0;
  }
  void add(const char* s, std::size_t n) {
    // The 1 is for the closing zero: with cap 8 and 5 used, 2 more bytes fit and 3 do not. Once a
    // piece is refused all later ones are too, or a short one could follow a gap.
    if (full || used + n + 1 > cap) {
      full = true;
      return;
    }
    std::memcpy(out + used, s, n);
    used += n;
    out[used] = 0;
  }
  void add(const char* s) { add(s, std::strlen(s)); }

 private:
  char* out;
  std::size_t cap;
  std::size_t used = 0;
  bool full = false;
};

// Stands before errors and warnings alike; information lines go without it.
const char* severity_prefix = "dat2csv: ";

// "1 row", "2 rows".
const char* rows_word(std::int32_t n) { return n == 1 ? "row" : "rows"; }

}  // namespace

void period_text(char period, char* out, std::size_t cap) {
  const auto c = static_cast<unsigned char>(period);
  // A blank, a control character or a byte above 0x7E would be invisible or unclear in a message,
  // so it is shown as hex: 'D' gives D, a blank gives 0x20.
  if (c > 0x20 && c < 0x7f) {
    std::snprintf(out, cap, "%c", period);
  } else {
    std::snprintf(out, cap, "0x%02X", c);
  }
}

// Writes a name so that a shell would read it back as the same bytes. A first pass looks for
// anything that needs quoting; if there is nothing, the name is copied as it is.
void quote_name(const char* name, char* out, std::size_t cap) {
  text_t text(out, cap);
  const auto* s = reinterpret_cast<const unsigned char*>(name);
  // An empty name is not simple: it skips both loops and comes out as '' at the end.
  bool simple = *s != 0;
  for (const unsigned char* p = s; *p;) {
    if (plain(*p)) {
      ++p;
    } else if (const std::size_t n = utf8_length(p)) {
      p += n;
    } else {
      simple = false;
      break;
    }
  }
  if (simple) {
    text.add(name);
    return;
  }
  // Printable runs inside '...', a quote as \', every other byte as $'\ooo'.
  bool open = false;
  for (const unsigned char* p = s; *p;) {
    // The bytes to copy as they are: a whole UTF-8 character or one printable ASCII character. 0
    // means a control character or a broken sequence, which is escaped byte by byte.
    const std::size_t n = *p >= 0x80 ? utf8_length(p) : (*p >= 0x20 && *p != 0x7f ? 1 : 0);
    if (n > 0 && *p != '\'') {
      if (!open) text.add("'");
      open = true;
      text.add(reinterpret_cast<const char*>(p), n);
      p += n;
      continue;
    }
    // Neither a quote nor an escape can stand inside '...', so the open run is closed first: it's
    // becomes 'it'\''s', and a line feed between a and b gives 'a'$'\012''b'.
    if (open) text.add("'");
    open = false;
    if (*p == '\'') {
      text.add("\\'");
    } else {
      // An escape such as $'\012' is 7 characters, and the closing zero makes 8.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "$'\\%03o'", *p);
      text.add(escaped);
    }
    ++p;
  }
  if (open) text.add("'");
  if (*s == 0) text.add("''");
}

english_reporter_t::english_reporter_t(platform::host_t& h, bool v, bool q, bool e)
    : host(h), verbose(v), quiet(q), info_on_err(e) {}

void english_reporter_t::report(const report_t& r) {
  char path[3 * 4096];
  quote_name(r.path, path, sizeof path);
  char other[3 * 4096];
  quote_name(r.other, other, sizeof other);
  char reason[256] = {};
  if (r.why != 0) host.error_text(r.why, reason, sizeof reason);
  const auto because = [&](const char* what) {
    // Static because the pointer outlives the call, and one per thread so that threads do not
    // share it. The next call overwrites it, so each result is copied into what at once.
    static thread_local char line[512];
    std::snprintf(line, sizeof line, r.why != 0 ? "%s: %s" : "%s", what, reason);
    return line;
  };

  char period[8];
  period_text(r.period, period, sizeof period);
  const unsigned fields = r.fields;
  const unsigned record_length = r.record_length;
  // Room for the longest quoted name plus the words around it.
  char what[sizeof other + 512] = {};
  bool warning = false;
  bool info = false;
  switch (r.what) {
    case event_t::cannot_open_index:
    case event_t::cannot_open_prices:
      std::snprintf(what, sizeof what, "%s", because("cannot open"));
      break;
    case event_t::master_damaged:
      std::snprintf(what, sizeof what, "damaged: shorter than its %u-byte header",
                    static_cast<unsigned>(data_directory::master_hdrlen));
      break;
    case event_t::cannot_make_output_dir:
      std::snprintf(what, sizeof what, "%s", because("cannot make the directory"));
      break;
    case event_t::cannot_write:
      std::snprintf(what, sizeof what, "%s", because("cannot write"));
      break;
    // Here fields carries the number of threads wanted: count 3 and fields 8 give "could start
    // only 3 of 8 threads; going on with them".
    case event_t::fewer_threads:
      warning = true;
      std::snprintf(what, sizeof what, "could start only %d of %u threads; going on with %s",
                    static_cast<int>(r.count), fields, r.count == 0 ? "this one alone" : "them");
      break;
    case event_t::emaster_unreadable:
      warning = true;
      std::snprintf(what, sizeof what, "%s (not needed; going on without it)",
                    because("cannot open"));
      break;
    case event_t::fewer_entries:
      warning = true;
      std::snprintf(what, sizeof what,
                    "fewer entries than its header says; only the whole ones were read");
      break;
    case event_t::bad_record_length:
      warning = true;
      std::snprintf(what, sizeof what,
                    "wrong record length (%u bytes, too short for %u fields); export skipped",
                    record_length, fields);
      break;
    case event_t::shorter_than_header:
      warning = true;
      std::snprintf(what, sizeof what, "shorter than its header; only the header line exported");
      break;
    case event_t::whole_records_only:
      warning = true;
      std::snprintf(what, sizeof what,
                    "its header names records the file does not hold; only the whole records "
                    "were exported");
      break;
    case event_t::prices_changed:
      warning = true;
      std::snprintf(what, sizeof what,
                    "changed while it was read; only the %d %s read were exported",
                    static_cast<int>(r.count), rows_word(r.count));
      break;
    case event_t::too_few_fields:
      warning = true;
      std::snprintf(what, sizeof what, "period %s with %u fields, fewer than %u; skipped", period,
                    fields, static_cast<unsigned>(data_directory::daily_min_fields));
      break;
    case event_t::invalid_cells:
      warning = true;
      std::snprintf(what, sizeof what, "%d %s with an invalid date or time (cells left empty)",
                    static_cast<int>(r.count), rows_word(r.count));
      break;
    case event_t::not_replaced:
      warning = true;
      std::snprintf(what, sizeof what, "exists; not replaced");
      break;
    case event_t::written_again:
      warning = true;
      std::snprintf(what, sizeof what, "written again, replacing the one from %s", other);
      break;
    case event_t::wrote:
      info = true;
      std::snprintf(what, sizeof what, "%d %s from %s, %u fields", static_cast<int>(r.count),
                    rows_word(r.count), other, fields);
      break;
    case event_t::skipped:
      info = true;
      // The period is judged first, so too few fields is given as the reason only for an intraday
      // security.
      if (r.period != data_directory::intraday_period) {
        std::snprintf(what, sizeof what, "skipped: period %s is not intraday%s", period,
                      r.all_periods_export ? " (-a exports it)" : "");
      } else {
        std::snprintf(what, sizeof what, "skipped: intraday with %u fields, fewer than %u", fields,
                      static_cast<unsigned>(data_directory::intraday_min_fields));
      }
      break;
    case event_t::up_to_date:
      info = true;
      std::snprintf(what, sizeof what, "up to date with %s; kept", other);
      break;
    case event_t::no_rows_in_range:
      info = true;
      std::snprintf(what, sizeof what, "skipped: no row in the date range");
      break;
  }
  platform::console_t& console = host.console();
  if (info) {
    if (!verbose) return;
    platform::text_stream_t& out = info_on_err ? console.err() : console.out();
    out.put(path);
    out.put(": ");
    out.put(what);
    out.put('\n');
    // Only the error stream is flushed here; lines on the standard output may wait until a warning
    // or error flushes them.
    if (info_on_err) out.flush();
    return;
  }
  // quiet holds back warnings only; an error has neither mark and goes on.
  if (warning && quiet) return;
  // What went to the standard output so far comes first, as a terminal would show it.
  console.out().flush();
  platform::text_stream_t& err = console.err();
  err.put(severity_prefix);
  // A fact of the run, not of a file, has no path.
  if (*r.path) {
    err.put(path);
    err.put(": ");
  }
  err.put(what);
  err.put('\n');
  err.flush();
}

}  // namespace csv_export
