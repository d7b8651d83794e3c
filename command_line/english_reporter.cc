/*
 * Turns each reported fact into one line of text on the console. A report's severity decides
 * whether it is dropped, written as info or written to the standard error. Its paths are first
 * quoted in shell style and its period made printable, and these texts then fill the English
 * wording that plan::words_of selects. All formatting goes into fixed buffers on the stack.
 */
#include "command_line/english_reporter.h"

#include <cstdio>
#include <cstring>

#include "data_directory/layout.h"
#include "platform/console.h"

namespace command_line {
namespace {

// The byte must not be zero, since strchr would match its own terminator; quote_name stops its
// loops before that.
bool plain(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("%+,-./:=@^_", c) != nullptr;
}

// The length of the UTF-8 character at s (2 to 4), or 0 when s does not start one.
std::size_t utf8_length(const unsigned char* s) {
  const unsigned char c = s[0];
  // 0xC0 and 0xC1 could only start overlong forms, so they give 0, as do ASCII and continuation
  // bytes.
  const std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  if (n == 0 || c >= 0xF5) return 0;
  // A terminator fails this test too, so a character cut off at the end of the string is not read
  // past.
  for (std::size_t i = 1; i < n; ++i)
    if ((s[i] & 0xC0) != 0x80) return 0;
  return n;
}

// Appends to a caller's buffer and keeps it terminated. A piece that does not fit is left out
// whole, and so is everything after it, so no escape or UTF-8 character is split.
class text_t {
 public:
  text_t(char* o, std::size_t c) : out(o), cap(c) {
    if (cap) out[0] = 0;
  }
  void add(const char* s, std::size_t n) {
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

const char* severity_prefix = "dat2csv: ";

}  // namespace

void period_text(char period, char* out, std::size_t cap) {
  // Without the cast, a negative char would be sign-extended and print as 0xFFFFFFE9 instead of
  // 0xE9.
  const auto c = static_cast<unsigned char>(period);
  if (c > 0x20 && c < 0x7f) {
    std::snprintf(out, cap, "%c", period);
  } else {
    std::snprintf(out, cap, "0x%02X", c);
  }
}

void quote_name(const char* name, char* out, std::size_t cap) {
  text_t text(out, cap);
  const auto* s = reinterpret_cast<const unsigned char*>(name);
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
  // For example, it's becomes 'it'\''s': the run closes before the quote and a new one opens after
  // it.
  for (const unsigned char* p = s; *p;) {
    const std::size_t n = *p >= 0x80 ? utf8_length(p) : (*p >= 0x20 && *p != 0x7f ? 1 : 0);
    if (n > 0 && *p != '\'') {
      if (!open) text.add("'");
      open = true;
      text.add(reinterpret_cast<const char*>(p), n);
      p += n;
      continue;
    }
    if (open) text.add("'");
    open = false;
    if (*p == '\'') {
      text.add("\\'");
    } else {
      // Exactly enough: $'\012' is seven characters plus the terminator.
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

void english_reporter_t::report(const csv_export::report_t& r) {
  const plan::fact_words_t& words = plan::words_of(r.what);
  if (words.severity == plan::severity_t::never) return;
  char path[3 * 4096];
  quote_name(r.path, path, sizeof path);
  // The other file of a fact about a CSV: the one it replaces, or the price file it came from.
  char other[3 * 4096];
  // The earlier path wins when it is not empty; it is dereferenced, so it must not be null.
  quote_name(*r.earlier ? r.earlier : r.price_path, other, sizeof other);
  char reason[256] = {};
  if (r.why != 0) host.error_text(r.why, reason, sizeof reason);
  char period[8];
  period_text(r.period, period, sizeof period);
  plan::words_args_t args;
  args.reason = reason;
  args.file = path;
  args.other = other;
  args.period = period;
  args.count = r.count;
  args.fields = r.fields;
  args.wanted = r.wanted;
  args.record_length = r.record_length;
  args.min_fields = r.min_fields;
  args.all_periods_export = r.all_periods_export;
  char what[sizeof other + 512];
  plan::expand(words.english, args, what, sizeof what);

  platform::console_t& console = host.console();
  if (words.severity == plan::severity_t::info) {
    // Info depends on verbose alone; quiet does not silence it.
    if (!verbose) return;
    platform::text_stream_t& out = info_on_err ? console.err() : console.out();
    out.put(path);
    out.put(": ");
    out.put(what);
    out.put('\n');
    if (info_on_err) out.flush();
    return;
  }
  if (words.severity == plan::severity_t::warning && quiet) return;
  // What went to the standard output so far comes first, as a terminal would show it.
  console.out().flush();
  platform::text_stream_t& err = console.err();
  err.put(severity_prefix);
  // A fact of the run, not of a file, has no path.
  if (*r.path) {
    // The raw path is tested because quote_name turns an empty one into ''.
    err.put(path);
    err.put(": ");
  }
  err.put(what);
  err.put('\n');
  err.flush();
}

}  // namespace command_line
