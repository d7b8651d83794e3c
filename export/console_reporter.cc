#include "export/reporter.h"
#include "platform/console.h"

namespace csv_export {
namespace {

// Messages, in code page 866. Each begins and ends with a line break.
// "Не могу открыть файл " (cannot open the file)
constexpr const char cannot_open[] =
    "\n\x8d\xa5 \xac\xae\xa3\xe3 \xae\xe2\xaa\xe0\xeb\xe2\xec \xe4\xa0\xa9\xab ";
// "Не могу записать файл " (cannot write the file)
constexpr const char cannot_write[] =
    "\n\x8d\xa5 \xac\xae\xa3\xe3 \xa7\xa0\xaf\xa8\xe1\xa0\xe2\xec \xe4\xa0\xa9\xab ";
// "Файл " (file)
constexpr const char file_word[] = "\n\x94\xa0\xa9\xab ";
// " повреждён" (is damaged)
constexpr const char damaged[] = " \xaf\xae\xa2\xe0\xa5\xa6\xa4\xf1\xad";
// ": записей меньше, чем указано в заголовке" (fewer entries than its header says)
constexpr const char fewer_entries[] =
    ": \xa7\xa0\xaf\xa8\xe1\xa5\xa9 \xac\xa5\xad\xec\xe8\xa5, \xe7\xa5\xac "
    "\xe3\xaa\xa0\xa7\xa0\xad\xae \xa2 \xa7\xa0\xa3\xae\xab\xae\xa2\xaa\xa5";
// ": выгружены только целые записи" (only its whole records were exported)
constexpr const char whole_only[] =
    ": \xa2\xeb\xa3\xe0\xe3\xa6\xa5\xad\xeb \xe2\xae\xab\xec\xaa\xae "
    "\xe6\xa5\xab\xeb\xa5 \xa7\xa0\xaf\xa8\xe1\xa8";
// " короче своего заголовка" (is shorter than its header)
constexpr const char short_header[] =
    " \xaa\xae\xe0\xae\xe7\xa5 \xe1\xa2\xae\xa5\xa3\xae \xa7\xa0\xa3\xae\xab\xae\xa2\xaa\xa0";
// " изменился во время чтения" (changed while it was read)
constexpr const char changed[] =
    " \xa8\xa7\xac\xa5\xad\xa8\xab\xe1\xef \xa2\xae \xa2\xe0\xa5\xac\xef "
    "\xe7\xe2\xa5\xad\xa8\xef";
// "Неверная длина записи в файле " (wrong record length in the file)
constexpr const char bad_reclen[] =
    "\n\x8d\xa5\xa2\xa5\xe0\xad\xa0\xef \xa4\xab\xa8\xad\xa0 \xa7\xa0\xaf\xa8\xe1\xa8 \xa2 "
    "\xe4\xa0\xa9\xab\xa5 ";
// ", выгрузка пропущена" (export skipped)
constexpr const char skipped[] =
    ", \xa2\xeb\xa3\xe0\xe3\xa7\xaa\xa0 \xaf\xe0\xae\xaf\xe3\xe9\xa5\xad\xa0";

void say(platform::host_t& host, const char* head, const char* name, const char* tail) {
  platform::console_t& console = host.console();
  platform::text_stream_t& out = console.out();
  out.put(head);
  // A name comes from the index: its control bytes must not reach the terminal as commands.
  for (const char* c = name; *c; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    out.put(byte < 0x20 || byte == 0x7f ? '?' : *c);
  }
  out.put(tail);
  out.put('\n');
  console.message_done();
}

}  // namespace

severity_t severity_of(event_t e) {
  switch (e) {
    case event_t::cannot_open_index:
    case event_t::master_damaged:
    case event_t::cannot_make_output_dir:
      return severity_t::unreadable;
    case event_t::cannot_write:
      return severity_t::not_written;
    case event_t::wrote:
    case event_t::skipped:
    case event_t::up_to_date:
    case event_t::no_rows_in_range:
      return severity_t::info;
    default:
      return severity_t::reported;
  }
}

void console_reporter_t::report(const report_t& r) {
  switch (r.what) {
    case event_t::cannot_open_index:
    case event_t::cannot_open_prices:
      say(host, cannot_open, r.name, "");
      break;
    case event_t::master_damaged:
      say(host, file_word, r.name, damaged);
      break;
    case event_t::fewer_entries:
      say(host, file_word, r.name, fewer_entries);
      break;
    case event_t::bad_record_length:
      say(host, bad_reclen, r.name, skipped);
      break;
    case event_t::shorter_than_header:
      say(host, file_word, r.name, short_header);
      break;
    case event_t::whole_records_only:
      say(host, file_word, r.name, whole_only);
      break;
    case event_t::prices_changed:
      say(host, file_word, r.name, changed);
      break;
    case event_t::cannot_write:
      say(host, cannot_write, r.name, "");
      break;
    default:
      break;
  }
}

}  // namespace csv_export
