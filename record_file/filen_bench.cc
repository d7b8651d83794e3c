// A forward scan of a price file through filen_t, on the memory host so the disk stays out.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/memory_host.h"
#include "record_file/filen.h"

namespace {

void BM_ForwardScan(benchmark::State& state) {
  constexpr int reclen = 32;
  constexpr int nrecs = 65534;
  platform::memory_host_t host;
  // The extra record's worth of bytes is the header, because open gets reclen as the header length
  // too: 32 * 65535 bytes in all.
  host.add_file("f1.dat", std::string(static_cast<std::size_t>(reclen) * (nrecs + 1), '\x81'));
  host.set_logging(false);
  // A window of 16384 bytes holds 512 records of 32, so a forward scan goes to the host about once
  // in 512 gets.
  record_file::filen_t f(16384, host);
  const auto mode = static_cast<std::int16_t>(state.range(0));
  if (f.open("f1.dat", reclen, reclen, mode) != record_file::filen_t::opened) {
    state.SkipWithError("open failed");
    return;
  }
  if (f.get(nrecs - 1)[0] != 0x81) state.SkipWithError("wrong bytes");
  for (auto _ : state) {
    std::uint32_t sum = 0;
    for (std::int32_t n = 0; n < nrecs; ++n) sum += f.get(n)[0];
    // Without a use of the sum the compiler could drop the scan.
    benchmark::DoNotOptimize(sum);
  }
  f.close();
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(reclen) * nrecs);
}

}  // namespace

// Mode 0 opens read only, 2 read-write.
BENCHMARK(BM_ForwardScan)->Arg(0)->Arg(2)->ArgName("mode");
BENCHMARK_MAIN();
