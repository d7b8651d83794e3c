// libFuzzer target: the input is a whole data directory (see fuzz_input.h) on the in-memory
// host. Whatever it holds, the converter must end normally with status 0, and no input file
// may be written to or changed. Out-of-bounds reads are the sanitizers' to catch.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "export/export_driver.h"
#include "platform/memory_host.h"
#include "tools/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz_input::files_t files = fuzz_input::decode(data, size);
  platform::memory_host_t host;
  for (const auto& [name, file] : files) host.add_file(name, file.bytes, file.read_only);
  host.set_logging(false);
  const int status = csv_export::run_export(host);
  if (status != csv_export::exported) {
    std::fprintf(stderr, "exit status %d\n", status);
    std::abort();
  }
  for (const auto& [name, file] : files) {
    if (host.write_calls(name) != 0 || host.contents(name) != file.bytes) {
      std::fprintf(stderr, "input file %s was written to\n", name.c_str());
      std::abort();
    }
  }
  return 0;
}
