#include "export/reporter.h"
#include "platform/console.h"

namespace csv_export {

void console_reporter_t::report(const report_t& r) {
  const plan::fact_words_t& words = plan::words_of(r.what);
  if (!words.cp866_head) return;
  platform::console_t& console = host.console();
  platform::text_stream_t& out = console.out();
  out.put(words.cp866_head);
  // A name comes from the index: its control bytes must not reach the terminal as commands.
  for (const char* c = r.name; *c; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    out.put(byte < 0x20 || byte == 0x7f ? '?' : *c);
  }
  out.put(words.cp866_tail);
  out.put('\n');
  console.message_done();
}

}  // namespace csv_export
