/*
 * Holds the wording and severity of each fact a run can report, and derives messages and exit
 * statuses from them. The table is indexed by fact_t, so its row order is part of the logic and is
 * checked at compile time. expand fills a row's {placeholders} from words_args_t through
 * put_value, writing into a bounded buffer with text_t. The status functions look only at which
 * facts have a count above 0 in outcome_t::told, so a fact has to be counted there to affect the
 * exit status.
 */
#include "plan/outcomes.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "data_directory/layout.h"

namespace plan {
namespace {

// The old program's words, in code page 866. Each message begins and ends with a line break.
// "Не могу открыть файл " (cannot open the file)
constexpr const char ru_cannot_open[] =
    "\n\x8d\xa5 \xac\xae\xa3\xe3 \xae\xe2\xaa\xe0\xeb\xe2\xec \xe4\xa0\xa9\xab ";
// "Не могу записать файл " (cannot write the file)
constexpr const char ru_cannot_write[] =
    "\n\x8d\xa5 \xac\xae\xa3\xe3 \xa7\xa0\xaf\xa8\xe1\xa0\xe2\xec \xe4\xa0\xa9\xab ";
// "Файл " (file)
constexpr const char ru_file_word[] = "\n\x94\xa0\xa9\xab ";
// " повреждён" (is damaged)
constexpr const char ru_damaged[] = " \xaf\xae\xa2\xe0\xa5\xa6\xa4\xf1\xad";
// ": записей меньше, чем указано в заголовке" (fewer entries than its header says)
constexpr const char ru_fewer_entries[] =
    ": \xa7\xa0\xaf\xa8\xe1\xa5\xa9 \xac\xa5\xad\xec\xe8\xa5, \xe7\xa5\xac "
    "\xe3\xaa\xa0\xa7\xa0\xad\xae \xa2 \xa7\xa0\xa3\xae\xab\xae\xa2\xaa\xa5";
// ": выгружены только целые записи" (only its whole records were exported)
constexpr const char ru_whole_only[] =
    ": \xa2\xeb\xa3\xe0\xe3\xa6\xa5\xad\xeb \xe2\xae\xab\xec\xaa\xae "
    "\xe6\xa5\xab\xeb\xa5 \xa7\xa0\xaf\xa8\xe1\xa8";
// " короче своего заголовка" (is shorter than its header)
constexpr const char ru_short_header[] =
    " \xaa\xae\xe0\xae\xe7\xa5 \xe1\xa2\xae\xa5\xa3\xae \xa7\xa0\xa3\xae\xab\xae\xa2\xaa\xa0";
// " изменился во время чтения" (changed while it was read)
constexpr const char ru_changed[] =
    " \xa8\xa7\xac\xa5\xad\xa8\xab\xe1\xef \xa2\xae \xa2\xe0\xa5\xac\xef "
    "\xe7\xe2\xa5\xad\xa8\xef";
// "Неверная длина записи в файле " (wrong record length in the file)
constexpr const char ru_bad_reclen[] =
    "\n\x8d\xa5\xa2\xa5\xe0\xad\xa0\xef \xa4\xab\xa8\xad\xa0 \xa7\xa0\xaf\xa8\xe1\xa8 \xa2 "
    "\xe4\xa0\xa9\xab\xa5 ";
// "Не могу прочитать файл " (cannot read the file)
constexpr const char ru_cannot_read[] =
    "\n\x8d\xa5 \xac\xae\xa3\xe3 \xaf\xe0\xae\xe7\xa8\xe2\xa0\xe2\xec \xe4\xa0\xa9\xab ";
// ", выгрузка пропущена" (export skipped)
constexpr const char ru_skipped[] =
    ", \xa2\xeb\xa3\xe0\xe3\xa7\xaa\xa0 \xaf\xe0\xae\xaf\xe3\xe9\xa5\xad\xa0";

using enum fact_t;
using enum severity_t;
using dat2csv::failure;

// One row a fact, in the order of fact_t.
constexpr fact_words_t table[] = {
    {none, never, "", nullptr, nullptr, nullptr, nullptr, nullptr, failure::none, false, false},
    {not_selected, never, "", nullptr, nullptr, "skipped: not selected", nullptr, nullptr,
     failure::none, false, false},
    {cannot_open_master, unreadable, "cannot open{why}", ru_cannot_open, "", nullptr, nullptr,
     nullptr, failure::no_master, false, false},
    {cannot_open_emaster, unreadable, "cannot open{why}", ru_cannot_open, "", nullptr, nullptr,
     nullptr, failure::no_emaster, false, false},
    {cannot_read_index, unreadable, "cannot read{why}", ru_cannot_read, "", nullptr, nullptr,
     nullptr, failure::read_failed, false, true},
    {master_damaged, unreadable, "damaged: shorter than its {header}-byte header", ru_file_word,
     ru_damaged, nullptr, nullptr, nullptr, failure::damaged_master, true, false},
    {cannot_make_output_dir, unreadable, "cannot make the directory{why}", nullptr, nullptr,
     nullptr, nullptr, nullptr, failure::none, false, false},
    {emaster_unreadable, warning, "cannot open{why} (not needed; going on without it)", nullptr,
     nullptr, nullptr, nullptr, nullptr, failure::none, false, false},
    {fewer_threads, warning, "could start only {count} of {wanted} threads; going on with {them}",
     nullptr, nullptr, nullptr, nullptr, nullptr, failure::none, false, false},
    {fewer_entries, warning, "fewer entries than its header says; only the whole ones were read",
     ru_file_word, ru_fewer_entries, nullptr, nullptr, nullptr, failure::none, true, false},
    {master_changed, warning,
     "changed while it was read; only the {count} entries read whole were walked", ru_file_word,
     ru_changed, nullptr, nullptr, nullptr, failure::none, true, false},
    {not_intraday, info, "skipped: period {period} is not intraday{a}", nullptr, nullptr,
     "skipped: period {period}{a}", "security is not intraday", "securities are not intraday",
     failure::none, false, false},
    {too_few_fields, info, "skipped: intraday with {fields} fields, fewer than {min}", nullptr,
     nullptr, "skipped: {fields} fields, fewer than {min}", "security has too few fields",
     "securities have too few fields", failure::none, true, false},
    {too_few_fields_period, warning, "period {period} with {fields} fields, fewer than {min}; skipped",
     nullptr, nullptr, "skipped: {fields} fields, fewer than {min}", "security has too few fields",
     "securities have too few fields", failure::none, true, false},
    {bad_record_length, warning,
     "wrong record length ({length} bytes, too short for {fields} fields); export skipped",
     ru_bad_reclen, ru_skipped, "skipped: wrong record length", "security has a wrong record length",
     "securities have a wrong record length", failure::none, true, false},
    {cannot_open_prices, error, "cannot open{why}", ru_cannot_open, "", "skipped: cannot open {file}",
     "price file cannot be opened", "price files cannot be opened", failure::no_price_file,
     false, false},
    {cannot_read_prices, error, "cannot read{why}", ru_cannot_read, "",
     "skipped: cannot read {file}", "price file cannot be read", "price files cannot be read",
     failure::read_failed, false, true},
    {not_replaced, warning, "exists; not replaced", nullptr, nullptr,
     "skipped: {file} exists (-n)", "CSV file exists (-n keeps it)",
     "CSV files exist (-n keeps them)", failure::none, false, false},
    {cannot_write, not_written, "cannot write{why}", ru_cannot_write, "",
     "skipped: cannot write {file}", "CSV file cannot be written", "CSV files cannot be written",
     failure::none, false, false},
    {no_rows_in_range, info, "skipped: no row in the date range", nullptr, nullptr,
     "skipped: no row in the date range", "security has no row in the date range",
     "securities have no row in the date range", failure::none, false, false},
    {up_to_date, info, "up to date with {other}; kept", nullptr, nullptr,
     "skipped: {file} is up to date (-u)", nullptr, nullptr, failure::none, false, false},
    {shorter_than_header, warning, "shorter than its header; only the header line exported",
     ru_file_word, ru_short_header, nullptr, nullptr, nullptr, failure::none, true, false},
    {whole_records_only, warning,
     "its header names records the file does not hold; only the whole records were exported",
     ru_file_word, ru_whole_only, nullptr, nullptr, nullptr, failure::none, true, false},
    {prices_changed, warning, "changed while it was read; only the {count} {rows} read were exported",
     ru_file_word, ru_changed, nullptr, nullptr, nullptr, failure::none, true, false},
    {invalid_cells, warning, "{count} {rows} with an invalid date or time (cells left empty)",
     nullptr, nullptr, nullptr, nullptr, nullptr, failure::none, true, false},
    {written_again, warning, "written again, replacing the one from {other}", nullptr, nullptr,
     nullptr, nullptr, nullptr, failure::none, false, false},
    {wrote, info, "{count} {rows} from {other}, {fields} fields", nullptr, nullptr, nullptr,
     nullptr, nullptr, failure::none, false, false},
    {output_failed, error, "write error{why}", nullptr, nullptr, nullptr, nullptr, nullptr,
     failure::none, false, false},
};
// words_of indexes the table with any value below fact_kinds, so a missing row would mean a read
// past its end.
static_assert(std::size(table) == fact_kinds, "one row a fact");

// Catches what the count alone cannot: two swapped rows would still number fact_kinds, but each
// fact would get the other's words and severity.
constexpr bool in_order() {
  for (std::size_t i = 0; i < std::size(table); ++i)
    if (static_cast<std::size_t>(table[i].fact) != i) return false;
  return true;
}
static_assert(in_order(), "the rows in the order of fact_t");

// Appends to a buffer the caller owns and cuts off what does not fit, without reporting it. While
// cap is above 0, used stays below cap and the text is NUL-terminated after every add, so it can
// be read at any point.
class text_t {
 public:
  // With cap 0 there is no room even for the NUL, so nothing is written to out.
  text_t(char* o, std::size_t c) : out(o), cap(c) {
    if (cap) out[0] = 0;
  }
  void add(const char* s, std::size_t n) {
    // Keeps one byte for the NUL. With cap 8 and used 5, adding 4 bytes would need 10, so n
    // becomes 8 - 5 - 1 = 2 and the NUL lands in out[7]. The next add finds cap > used + 1 false
    // and copies nothing; that test also keeps the unsigned subtraction from wrapping. The cut is
    // made by bytes, so it can fall inside a word or a number.
    if (used + n + 1 > cap) n = cap > used + 1 ? cap - used - 1 : 0;
    std::memcpy(out + used, s, n);
    used += n;
    if (cap) out[used] = 0;
  }
  void add(const char* s) { add(s, std::strlen(s)); }
  void add(unsigned long long n) {
    // 64-bit values need at most 20 digits and a NUL, so 24 bytes are enough and snprintf's result
    // is the true length.
    char digits[24];
    add(digits, static_cast<std::size_t>(std::snprintf(digits, sizeof digits, "%llu", n)));
  }
  // Has its own name so that a negative value is not converted to unsigned by the overload above
  // and printed as a huge number.
  void add_signed(long long n) {
    char digits[24];
    add(digits, static_cast<std::size_t>(std::snprintf(digits, sizeof digits, "%lld", n)));
  }

 private:
  char* out;
  std::size_t cap;
  std::size_t used = 0;
};

// The value of placeholder name (n bytes) into text; false for a name the table never uses.
bool put_value(const char* name, std::size_t n, const words_args_t& a, text_t& text) {
  // name points into the middle of the words and is not NUL-terminated, so the length is compared
  // as well. This makes the match exact: "a" matches only {a}, not the start of a longer name.
  const auto is = [&](const char* s) { return std::strlen(s) == n && !std::strncmp(name, s, n); };
  if (is("why")) {
    // The colon belongs to the value: "cannot open{why}" stays "cannot open" when the reason is
    // empty and otherwise becomes "cannot open: " and the reason.
    if (*a.reason) {
      text.add(": ");
      text.add(a.reason);
    }
  } else if (is("file")) {
    text.add(a.file);
  } else if (is("other")) {
    text.add(a.other);
  } else if (is("period")) {
    text.add(a.period);
  } else if (is("count")) {
    text.add_signed(a.count);
  } else if (is("rows")) {
    // Only a count of exactly 1 takes the singular, so 0 gives "0 rows".
    text.add(a.count == 1 ? "row" : "rows");
  } else if (is("them")) {
    // Completes "going on with {them}" in the fewer_threads message: with no thread started, the
    // calling one is left, and the text ends in "this one alone".
    text.add(a.count == 0 ? "this one alone" : "them");
  } else if (is("fields")) {
    text.add(a.fields);
  } else if (is("wanted")) {
    text.add(a.wanted);
  } else if (is("length")) {
    text.add(a.record_length);
  } else if (is("min")) {
    text.add(a.min_fields);
  } else if (is("a")) {
    // Adds nothing when the flag is off but still counts as known, so the placeholder disappears
    // instead of being printed with its braces.
    if (a.all_periods_export) text.add(" (-a exports it)");
  } else if (is("header")) {
    // The one number that does not come from the arguments: it is the layout's own header length,
    // so the message follows that constant.
    text.add(static_cast<unsigned long long>(data_directory::master_hdrlen));
  } else {
    return false;
  }
  return true;
}

}  // namespace

const fact_words_t& words_of(fact_t f) {
  // A value outside the enum gets row 0, the row of none with empty words, instead of reading past
  // the table.
  const auto i = static_cast<std::size_t>(f);
  return table[i < fact_kinds ? i : 0];
}

fact_t fact_of(dat2csv::failure f) {
  // The first matching row wins, so row order matters where two facts share a failure: read_failed
  // stands in both cannot_read_index and cannot_read_prices, and this returns cannot_read_index.
  // Rows whose failure is none are passed over, since they have no counterpart in the library.
  for (const fact_words_t& row : table)
    if (row.library == f && f != dat2csv::failure::none) return row.fact;
  // A failure of the library's own (a name too long, no memory) is a file it cannot open.
  return f == dat2csv::failure::none ? fact_t::none : fact_t::cannot_open_master;
}

// Copies the words piece by piece, replacing each known placeholder. With a count of 1, other "X"
// and 7 fields, "{count} {rows} from {other}, {fields} fields" becomes "1 row from X, 7 fields".
// Inserted values are not searched again, so a brace in a file name stays as it is. Text longer
// than cap is cut by text_t.
void expand(const char* words, const words_args_t& args, char* out, std::size_t cap) {
  text_t text(out, cap);
  for (const char* p = words; *p;) {
    const char* open = std::strchr(p, '{');
    // With no brace left, the rest is plain text and goes out in one piece.
    if (!open) {
      text.add(p);
      break;
    }
    text.add(p, static_cast<std::size_t>(open - p));
    const char* close = std::strchr(open, '}');
    // put_value adds nothing for a name it does not know, so the brace can still be written in its
    // place below.
    if (!close || !put_value(open + 1, static_cast<std::size_t>(close - open - 1), args, text)) {
      // Not a placeholder: the brace stands for itself.
      text.add(open, 1);
      // Goes on just after the brace rather than after the '}', so a placeholder further along is
      // still found: "{x {count}" with a count of 3 gives "{x 3". Moving at least one byte forward
      // also makes sure the loop ends.
      p = open + 1;
      continue;
    }
    p = close + 1;
  }
}

// True as soon as one fact of severity s was told; how often it was told makes no difference.
bool outcome_t::any(severity_t s) const {
  for (std::size_t f = 0; f < fact_kinds; ++f)
    if (told[f] > 0 && severity_of(static_cast<fact_t>(f)) == s) return true;
  return false;
}

// Knows just two results. Warnings, and even facts of severity error or unreadable, leave
// exported_status unless their row has read_error set. A change to that flag in the table
// therefore changes this status as well.
int old_program_status(const outcome_t& outcome) {
  if (outcome.any(severity_t::not_written)) return not_written_status;
  for (std::size_t f = 0; f < fact_kinds; ++f)
    if (outcome.told[f] > 0 && words_of(static_cast<fact_t>(f)).read_error) return not_written_status;
  return exported_status;
}

// The order of the tests sets the priority when several things went wrong: unreadable outranks
// not_written, which outranks errors and warnings. A run with one unwritten CSV file and three
// warnings returns not_written_status. Facts of severity info, such as skipped securities that are
// not intraday, leave the status at exported_status.
int command_line_status(const outcome_t& outcome) {
  if (outcome.any(severity_t::unreadable)) return unreadable_status;
  if (outcome.any(severity_t::not_written)) return not_written_status;
  return outcome.any(severity_t::error) || outcome.any(severity_t::warning) ? reported_status
                                                                              : exported_status;
}

}  // namespace plan
