/*
 * Lists the vector row kernels that can run here and compares them with the scalar row writer. For
 * each layout it builds runs of synthetic records, writes a run once with the scalar writer and
 * once with each kernel into files held in memory, then compares the bytes and the state. The
 * states carry over from one run to the next within a layout, so they are tested along with the
 * text, and a kernel that differs is set back to the scalar's state.
 */
#include "test_support/row_check.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/memory_host.h"
#include "platform/text_stream.h"
#include "test_support/data_dir.h"

namespace test_support {
namespace {

using namespace csv;

struct layout_kind_t {
  bool intraday;
  std::uint8_t fields;
};
constexpr layout_kind_t kinds[] = {{true, 6},  {true, 7},  {true, 8},
                                   {false, 5}, {false, 6}, {false, 7}};

// Realistic values as MBF bytes.
void mbf(double v, std::uint8_t* out) {
  const auto bytes = encode_mbf(v);
  std::memcpy(out, bytes.data(), 4);
}

}  // namespace

std::vector<level_kernel_t> level_kernels(std::string* skipped) {
  std::vector<level_kernel_t> all;
  if (skipped) skipped->clear();
  // Level 0 is passed over, so it appears neither among the kernels nor in skipped.
  for (int level = 1; level < kernel_levels; ++level) {
    const auto l = static_cast<kernel_level_t>(level);
    if (rows_kernel_t k = level_kernel(l)) {
      all.push_back({kernel_level_name(l), k});
    } else if (skipped) {
      *skipped += (skipped->empty() ? "" : ", ") + std::string(kernel_level_name(l));
    }
  }
  return all;
}

// The whole date buffer is compared, also what lies after its NUL, because a later row with a
// short date number can bring those bytes out. The members are compared one by one, as a memcmp of
// the struct could trip over padding.
bool same_state(const csv_state_t& a, const csv_state_t& b) {
  return std::memcmp(a.date_number, b.date_number, sizeof a.date_number) == 0 &&
         a.date_known == b.date_known && a.depends_on_earlier == b.depends_on_earlier &&
         a.invalid_rows == b.invalid_rows;
}

std::uint64_t compare_kernels(const std::vector<level_kernel_t>& kernels, positions_t where,
                              bool all_layouts, std::uint64_t first, std::uint64_t step,
                              std::uint64_t count, std::string* what) {
  constexpr std::size_t run = 4096;
  std::uint64_t differ = 0;
  std::vector<std::uint8_t> records(run * 32);
  platform::memory_host_t host;
  host.set_logging(false);
  std::vector<char> fast_block(1 << 18);
  std::vector<char> plain_block(1 << 18);
  for (const layout_kind_t kind : kinds) {
    if (!all_layouts && !(kind.intraday && kind.fields == 8)) continue;
    csv_layout_t layout{};
    csv_layout(csv_format_t::dos, kind.intraday, kind.fields, layout);
    csv_state_t plain_state;
    plain_state.date_known = false;
    // Each kernel has its own state, so one that goes wrong does not disturb the others.
    std::vector<csv_state_t> fast_states(kernels.size(), plain_state);
    const int volume = layout.fields.volume;
    const int oi = layout.fields.oi;
    for (std::uint64_t done = 0; done < count;) {
      // The last run takes what is left: a count of 10000 makes runs of 4096, 4096 and 1808 rows.
      const std::size_t n = count - done < run ? static_cast<std::size_t>(count - done) : run;
      for (std::size_t k = 0; k < n; ++k) {
        // The sum is made in 64 bits and cut to 32, which gives the wrap: from 0xFFFFFFFF with
        // step 1, the next pattern is 0.
        const auto pattern = static_cast<std::uint32_t>(first + (done + k) * step);
        // A record is eight fields of 4 bytes, hence the 32.
        std::uint8_t* r = records.data() + 32 * k;
        // Realistic neighbours: a date, a time, prices in cents, a volume, an OI.
        mbf(1010315 + static_cast<double>(k % 28), r);
        mbf(93000 + 100.0 * static_cast<double>(k % 60), r + 4);
        for (int f = 2; f < 8; ++f) mbf(10.25 + static_cast<double>(k % 97) / 4, r + 4 * f);
        // These replace the price that the loop above put in the same field, so they must come
        // after it; a negative index means the layout has no such field.
        if (volume >= 0) mbf(1500 + static_cast<double>(k), r + 4 * volume);
        if (oi >= 0) mbf(25 + static_cast<double>(k), r + 4 * oi);
        // Copies the raw bits without encode_mbf, so a pattern that no ordinary number encodes to
        // can be tested too. It must run after the realistic values, which would overwrite it.
        const auto put = [&](int f) { std::memcpy(r + 4 * f, &pattern, 4); };
        if (where == positions_t::all_fields) {
          for (int f = 0; f < 8; ++f) put(f);
        } else if (where == positions_t::date) {
          put(0);
        } else {
          if (layout.fields.time >= 0) put(1);
          if (volume >= 0) put(volume);
          if (oi >= 0) put(oi);
        }
      }
      {
        // The stream gathers its text in the block, so it is closed before the file's contents are
        // read back.
        platform::text_stream_t plain(host, plain_block.data(), plain_block.size());
        plain.open("plain");
        for (std::size_t k = 0; k < n; ++k)
          write_csv_row_scalar(plain, plain_state, records.data() + 32 * k, layout);
        plain.close();
      }
      const std::string plain_bytes = host.contents("plain");
      for (std::size_t which = 0; which < kernels.size(); ++which) {
        csv_state_t& fast_state = fast_states[which];
        {
          platform::text_stream_t fast(host, fast_block.data(), fast_block.size());
          fast.open("fast");
          kernels[which].kernel(fast, fast_state, records.data(), 32, n, layout);
          fast.close();
        }
        const std::string fast_bytes = host.contents("fast");
        const bool state_same = same_state(fast_state, plain_state);
        if (fast_bytes == plain_bytes && state_same) continue;
        std::size_t at = 0;
        while (at < fast_bytes.size() && at < plain_bytes.size() &&
               fast_bytes[at] == plain_bytes[at])
          ++at;
        // Goes back from the first differing byte to the start of its row. With "ab", "cd" as the
        // scalar's rows and "ab", "cx" as the kernel's, at is 4, the newline before it is at 2,
        // from is 3 and row is 1. Searching from at - 1 keeps a difference at a newline in the row
        // which that newline ends; at 0 there is nothing to search.
        const std::size_t line = at == 0 ? std::string::npos : plain_bytes.rfind('\n', at - 1);
        const std::size_t from = line == std::string::npos ? 0 : line + 1;
        std::size_t row = 0;
        for (std::size_t i = 0; i < from; ++i) row += plain_bytes[i] == '\n';
        // Counts once for each kernel and run, so two kernels failing on the same run add 2.
        ++differ;
        // Only an empty string is filled, which keeps the first difference; text the caller left
        // in it stays and hides the report.
        if (what && what->empty()) {
          char head[160];
          std::snprintf(head, sizeof head, "%s, %s %u fields, pattern %08x: ", kernels[which].name,
                        kind.intraday ? "intraday" : "daily", kind.fields,
                        static_cast<unsigned>(first + (done + row) * step));
          *what = head + plain_bytes.substr(from, 80) + " against " + fast_bytes.substr(from, 80) +
                  (state_same ? "" : " (state)");
        }
        // Without this, one wrong state could make the runs after it count as different too.
        fast_state = plain_state;  // the next run starts from the same buffer
      }
      done += n;
    }
  }
  return differ;
}

}  // namespace test_support
