#include "export/export_driver.h"

#include <cstdint>
#include <cstring>

#include "data_directory/data_file_name.h"
#include "data_directory/layout.h"
#include "data_directory/resolve_name.h"
#include "export/csv_name.h"
#include "export/csv_writer.h"
#include "platform/console.h"
#include "record_file/filen.h"

namespace csv_export {
namespace {

namespace dd = data_directory;
using record_file::filen_t;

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
// "Неверная длина записи в файле " (wrong record length in the file)
constexpr const char bad_reclen[] =
    "\n\x8d\xa5\xa2\xa5\xe0\xad\xa0\xef \xa4\xab\xa8\xad\xa0 \xa7\xa0\xaf\xa8\xe1\xa8 \xa2 "
    "\xe4\xa0\xa9\xab\xa5 ";
// ", выгрузка пропущена" (export skipped)
constexpr const char skipped[] =
    ", \xa2\xeb\xa3\xe0\xe3\xa7\xaa\xa0 \xaf\xe0\xae\xaf\xe3\xe9\xa5\xad\xa0";

void say(platform::host_t& host, const char* head, const char* name, const char* tail = "") {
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

struct security_t {
  std::uint8_t file_number;
  std::uint8_t record_length;
  std::uint8_t field_count;
  char period;
};

class driver_t {
 public:
  driver_t(platform::host_t& h, const export_options_t& o);
  ~driver_t();
  driver_t(const driver_t&) = delete;
  driver_t& operator=(const driver_t&) = delete;
  int run();

 private:
  void export_security(filen_t& prices, const security_t& sec, const char* price_name,
                       const char* csv_name);

  platform::host_t& host;
  const export_options_t& options;
  csv_state_t state;
  // The CSV block, from the host; should it have no memory for it, the run goes on in the
  // small block here, only slower.
  char* csv_block;
  std::size_t csv_block_size;
  char fallback_block[1024];
  int status = exported;
};

driver_t::driver_t(platform::host_t& h, const export_options_t& o)
    : host(h),
      options(o),
      csv_block(static_cast<char*>(h.allocate(o.csv_block_size))),
      csv_block_size(o.csv_block_size),
      fallback_block{} {
  if (!csv_block || csv_block_size < sizeof fallback_block) {
    if (csv_block) host.release(csv_block);
    csv_block = nullptr;
    csv_block_size = sizeof fallback_block;
  }
}

driver_t::~driver_t() { host.release(csv_block); }

// Opens a file of the data directory under the name it has there (see resolve_name).
std::int16_t open_data_file(platform::host_t& host, filen_t& f, const char* name,
                            std::uint16_t hdrlen, std::uint16_t reclen, std::int16_t mode) {
  char found[filen_t::name_capacity];
  const bool resolved = dd::resolve_name(host, name, found, sizeof found);
  return f.open(resolved ? found : name, hdrlen, reclen, mode);
}

int driver_t::run() {
  filen_t master(1024, host);
  filen_t emaster(1024, host);
  if (open_data_file(host, master, dd::data_file_name("", dd::master_code, 0), dd::master_hdrlen,
                     dd::master_reclen, 0) != filen_t::opened) {
    say(host, cannot_open, "master");
    return status;
  }
  if (open_data_file(host, emaster, dd::data_file_name("", dd::emaster_code, 0),
                     dd::emaster_hdrlen, dd::emaster_reclen, 0) != filen_t::opened) {
    say(host, cannot_open, "emaster");
    return status;
  }
  filen_t prices(16384, host);

  if (master.header_bytes_read() < dd::master_hdrlen) {
    say(host, file_word, "master", damaged);
    return status;
  }
  std::int32_t entries = dd::master_entry_count(master.header());
  if (entries > master.records()) {
    // Only whole entries are walked: a get past them would read bytes the file lacks.
    say(host, file_word, "master", fewer_entries);
    entries = master.records();
  }

  for (std::int32_t i = 0; i < entries; ++i) {
    const std::uint8_t* entry = master.get(i);
    const security_t sec{dd::entry_file_number(entry), dd::entry_record_length(entry),
                         dd::entry_field_count(entry), dd::entry_period(entry)};
    char csv_name[256];
    csv_file_name(dd::entry_name(entry), host.windows_names(), csv_name);

    const char* price_name = dd::data_file_name("", sec.file_number, 0);
    if (open_data_file(host, prices, price_name, sec.record_length, sec.record_length, 2) !=
        filen_t::opened) {
      say(host, cannot_open, price_name);
      continue;
    }
    // The price file stays open until the next entry's open, or the end, closes it.
    if (sec.period != dd::intraday_period || sec.field_count < 6) continue;
    export_security(prices, sec, price_name, csv_name);
  }
  return status;
}

void driver_t::export_security(filen_t& prices, const security_t& sec, const char* price_name,
                               const char* csv_name) {
  // A row reads fields 0 to 7 at the most, 4 bytes each.
  const unsigned fields_read = sec.field_count < 8 ? sec.field_count : 8;
  if (sec.record_length < dd::field_bytes * fields_read) {
    say(host, bad_reclen, price_name, skipped);
    return;
  }
  std::int32_t rows = 0;
  if (prices.header_bytes_read() < sec.record_length) {
    say(host, file_word, price_name, short_header);
  } else {
    const std::uint16_t last_record = dd::price_last_record(prices.header());
    rows = static_cast<std::int32_t>(last_record) - 1;
    if (last_record == 0 || rows > prices.records()) {
      // Never a record the file does not hold whole: the write-back would carry it in.
      say(host, file_word, price_name, whole_only);
      rows = last_record == 0 ? 0 : prices.records();
    }
  }

  // The rows go to a new file of our own beside the CSV name, which then replaces whatever
  // stood at the name: a link, a FIFO or a hard link to an input is never opened or written
  // through, and the name only ever holds a complete file. A directory or a file the user
  // may not write is not replaced.
  const platform::output_target_t target = host.check_output(csv_name);
  char temp[filen_t::name_capacity + 32];
  const std::int16_t handle =
      target == platform::output_target_t::directory ||
              target == platform::output_target_t::not_writable
          ? std::int16_t{-1}
          : host.create_temp(csv_name, temp, sizeof temp);
  if (handle < 0) {
    say(host, cannot_write, csv_name);
    status = csv_not_written;
    return;
  }
  platform::text_stream_t csv(host, csv_block ? csv_block : fallback_block, csv_block_size);
  csv.attach(handle);
  write_csv_header(csv, sec.field_count);
  for (std::int32_t j = 0; j < rows; ++j)
    options.write_row(csv, state, prices.get(j), sec.field_count);
  // A file cut short by a full disk must not pass for a complete export, nor take the place
  // of an earlier complete one.
  if (!csv.close() || !host.put_in_place(temp, csv_name, false)) {
    host.remove(temp);
    say(host, cannot_write, csv_name);
    status = csv_not_written;
  }
}

}  // namespace

int run_export(platform::host_t& host, const export_options_t& options) {
  int status = exported;
  {
    // run() holds the three record files in its frame; they are destroyed, in reverse order
    // of construction, when it returns, and the messages are flushed after that.
    driver_t driver(host, options);
    status = driver.run();
  }
  host.console().flush();
  return status;
}

}  // namespace csv_export
