// The Python module's native part, _dat2csv: the library's directory and cursor, with the
// records read by the library's columnar read straight into a numpy structured array, in
// chunks with the GIL released, so that Ctrl-C still raises KeyboardInterrupt. The Python
// package dat2csv (__init__.py) gives it the API users of numpy expect.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "csv/fixed_digits.h"
#include "dat2csv/reader.h"
#include "data_directory/layout.h"
#include "plan/outcomes.h"
#include "plan/plan.h"
#include "plan/rules.h"
#include "reader/library_host.h"

namespace py = pybind11;

namespace {

// A failure as (kind, errno, path, message) for the Python side to raise: None for none. The
// kind is the fact's: "damaged" for a fault of the data, "os" for one of the system.
py::object failure_of(const dat2csv::error& e) {
  if (!e) return py::none();
  const char* kind = plan::words_of(plan::fact_of(e.what())).damage ? "damaged" : "os";
  // The path's bytes as the system has them (the package decodes them as os.fsdecode does).
  return py::make_tuple(kind, e.code().value(), py::bytes(e.path()), py::bytes(e.message()));
}

// The records a chunk holds: a million bytes of a structured array or so at a time, between
// which signals are looked at.
constexpr std::size_t chunk_records = 32768;

// Why the command line would not export a security, as (severity, its English words): the
// rulebook's plan of the security's facts as the library found them, with or without every
// period (-a) and for the -s patterns given (none: every security); None when it would
// export it. A security no pattern names is ("never", "").
py::object skipped(const dat2csv::security& s, bool all_periods,
                   const std::vector<std::string>& patterns) {
  plan::security_facts_t facts;
  facts.entry.index = s.index;
  facts.entry.file_number = static_cast<std::uint8_t>(s.file_number);
  facts.entry.record_length = static_cast<std::uint8_t>(s.record_length);
  facts.entry.field_count = static_cast<std::uint8_t>(s.field_count);
  facts.entry.period = s.period;
  std::memcpy(facts.entry.name, s.raw_name, sizeof facts.entry.name);
  facts.prices.known = true;
  facts.prices.opened = !s.damage.price_file_missing;
  facts.prices.header_bytes =
      s.damage.short_header ? 0 : static_cast<std::uint16_t>(s.record_length);
  facts.prices.records = static_cast<std::int32_t>(s.records);
  facts.prices.last_record = static_cast<std::uint16_t>(s.records + 1);
  // The library's names, as its securities have them.
  plan::plan_options_t options = plan::plan_options(plan::library_rules(reader::library_host()));
  options.all_periods = all_periods;
  std::vector<const char*> texts;
  for (const std::string& pattern : patterns) texts.push_back(pattern.c_str());
  options.patterns = texts.data();
  options.pattern_count = texts.size();
  const plan::plan_t p = plan::plan_security(facts, options);
  if (p.skip == plan::fact_t::none) return py::none();
  const plan::fact_words_t& words = plan::words_of(p.skip);
  if (words.severity == plan::severity_t::never) return py::make_tuple("never", "");
  const char period[2] = {s.period, 0};
  plan::words_args_t args;
  args.period = period;
  args.fields = static_cast<unsigned>(s.field_count);
  args.min_fields = p.min_fields();
  args.record_length = static_cast<unsigned>(s.record_length);
  args.file = s.price_file.c_str();
  char text[512];
  plan::expand(words.english, args, text, sizeof text);
  const char* severity = words.severity == plan::severity_t::info ? "info" : "warning";
  return py::make_tuple(severity, std::string(text));
}

// A float32 column as the CSV prints it, read back as the nearest double: rounded exactly as
// printf's "%.4f" (four decimals) or "%.0f" (whole) rounds the single widened to a double,
// ties to even. A single times 10^4 is exact in a double, and below 2^52 adding and taking
// away 2^52 rounds it to a whole number in the current (nearest-even) mode; n / 10^4 is then
// the double nearest the printed decimal, as float() of it is. Larger singles are whole
// numbers, printed exactly. The sign is kept: "-0.0000" reads back as -0.0.
// Into out, a contiguous float64 array of the column's length.
void csv_rounded(const py::array& column, bool four_decimals, py::array out) {
  if (column.ndim() != 1 || !column.dtype().is(py::dtype::of<float>()))
    throw py::type_error("a one-dimensional float32 array is wanted");
  const auto n = static_cast<std::size_t>(column.shape(0));
  const std::ptrdiff_t stride = column.strides(0);
  const auto* in = static_cast<const unsigned char*>(column.data());
  if (!out.dtype().is(py::dtype::of<double>()) || out.ndim() != 1 ||
      static_cast<std::size_t>(out.shape(0)) != n || out.strides(0) != sizeof(double) ||
      !out.writeable())
    throw py::value_error("out is a writable contiguous float64 array of the column's length");
  auto* to = static_cast<double*>(out.mutable_data());
  constexpr double two52 = csv::fixed_digits::two52;
  const double scale = four_decimals ? 10000.0 : 1.0;
  const double largest = two52 / scale;
  {
    const py::gil_scoped_release unlocked;
    for (std::size_t i = 0; i < n; ++i) {
      float f;
      std::memcpy(&f, in + static_cast<std::ptrdiff_t>(i) * stride, sizeof f);
      const double v = f;
      const double a = std::fabs(v);
      const double r = a < largest ? ((a * scale + two52) - two52) / scale : a;
      to[i] = std::copysign(r, v);
    }
  }
}

// The codes and the sorted distinct values of a column of seconds, as pandas.factorize gives
// them with sort=True: NaT (INT64_MIN) is code -1. Made for the second level of a long frame's
// index, whose securities mostly share one grid of times: a hash table of the distinct values
// (few, so it stays in cache), then their order, then the codes renumbered by it.
py::tuple factorize_seconds(const py::array_t<std::int64_t, py::array::c_style>& values) {
  const auto n = static_cast<std::size_t>(values.shape(0));
  const std::int64_t* in = values.data();
  py::array_t<std::int32_t> codes(static_cast<py::ssize_t>(n));
  std::int32_t* out = codes.mutable_data();
  std::vector<std::int64_t> distinct;
  {
    const py::gil_scoped_release unlocked;
    constexpr std::int64_t none = INT64_MIN;
    std::vector<std::int64_t> keys(1024, none);
    std::vector<std::int32_t> slots(1024, -1);
    const auto slot_of = [&keys](std::int64_t v) {
      const std::size_t mask = keys.size() - 1;
      std::size_t h =
          static_cast<std::size_t>(static_cast<std::uint64_t>(v) * 0x9E3779B97F4A7C15ull >> 32) &
          mask;
      while (keys[h] != none && keys[h] != v) h = (h + 1) & mask;
      return h;
    };
    for (std::size_t i = 0; i < n; ++i) {
      const std::int64_t v = in[i];
      if (v == none) {
        out[i] = -1;
        continue;
      }
      std::size_t h = slot_of(v);
      if (keys[h] == none) {
        if (2 * (distinct.size() + 1) > keys.size()) {  // at most half full
          std::vector<std::int64_t> old = std::move(keys);
          std::vector<std::int32_t> old_slots = std::move(slots);
          keys.assign(old.size() * 2, none);
          slots.assign(old.size() * 2, -1);
          for (std::size_t j = 0; j < old.size(); ++j)
            if (old[j] != none) {
              const std::size_t k = slot_of(old[j]);
              keys[k] = old[j];
              slots[k] = old_slots[j];
            }
          h = slot_of(v);
        }
        keys[h] = v;
        slots[h] = static_cast<std::int32_t>(distinct.size());
        distinct.push_back(v);
      }
      out[i] = slots[h];
    }
    // The codes renumbered in the values' order.
    std::vector<std::int32_t> order(distinct.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<std::int32_t>(k);
    std::sort(order.begin(), order.end(), [&distinct](std::int32_t a, std::int32_t b) {
      return distinct[static_cast<std::size_t>(a)] < distinct[static_cast<std::size_t>(b)];
    });
    std::vector<std::int32_t> rank(distinct.size());
    for (std::size_t k = 0; k < order.size(); ++k)
      rank[static_cast<std::size_t>(order[k])] = static_cast<std::int32_t>(k);
    for (std::size_t i = 0; i < n; ++i)
      if (out[i] >= 0) out[i] = rank[static_cast<std::size_t>(out[i])];
    std::sort(distinct.begin(), distinct.end());
  }
  return py::make_tuple(
      codes, py::array_t<std::int64_t>(static_cast<py::ssize_t>(distinct.size()), distinct.data()));
}

// The columns a read fills, by the names of the arrays' fields, and their sizes.
constexpr std::size_t slot_count = 11;
constexpr const char* slot_names[slot_count] = {"date", "time",     "timestamp", "open",
                                                "high", "low",      "close",     "volume",
                                                "oi",   "raw_date", "raw_time"};
constexpr std::size_t slot_sizes[slot_count] = {8, 8, 8, 4, 4, 4, 4, 4, 4, 4, 4};
using slots_t = std::array<unsigned char*, slot_count>;

void point(dat2csv::columns& c, const slots_t& p) {
  c.date64 = reinterpret_cast<std::int64_t*>(p[0]);
  c.time64 = reinterpret_cast<std::int64_t*>(p[1]);
  c.timestamp = reinterpret_cast<std::int64_t*>(p[2]);
  c.open = reinterpret_cast<float*>(p[3]);
  c.high = reinterpret_cast<float*>(p[4]);
  c.low = reinterpret_cast<float*>(p[5]);
  c.close = reinterpret_cast<float*>(p[6]);
  c.volume = reinterpret_cast<float*>(p[7]);
  c.oi = reinterpret_cast<float*>(p[8]);
  c.raw_date = reinterpret_cast<float*>(p[9]);
  c.raw_time = reinterpret_cast<float*>(p[10]);
}

class directory_t {
 public:
  // path: the bytes the system names it by (os.fsencode).
  py::object open(const py::bytes& path) { return failure_of(dir.open(std::string(path))); }
  const std::vector<dat2csv::security>& securities() const { return dir.securities(); }
  // The indices of every security of that name or price file: exact, else in ASCII case.
  std::vector<int> find_all(const std::string& name) const {
    std::vector<int> out;
    for (const dat2csv::security* s : dir.find_all(name)) out.push_back(s->index);
    return out;
  }
  bool fewer_entries() const { return dir.fewer_entries(); }
  bool emaster_missing() const { return dir.emaster_missing(); }

  // Reads records [start, stop) of security index into array, a structured array of that
  // length whose fields are named as the columns; gives the failure or None.
  py::object read(std::size_t index, std::int32_t start, py::array array) {
    const py::dtype type = array.dtype();
    const py::dict fields = type.attr("fields");
    auto* base = static_cast<unsigned char*>(array.mutable_data());
    slots_t at{};
    for (std::size_t k = 0; k < slot_count; ++k) {
      if (!fields.contains(slot_names[k])) continue;
      const py::tuple f = fields[slot_names[k]];
      at[k] = base + f[1].cast<std::size_t>();
    }
    return read_slots(index, start, static_cast<std::size_t>(array.shape(0)), at,
                      static_cast<std::ptrdiff_t>(type.itemsize()));
  }

  // The same into separate arrays, one a column, each contiguous and of room for n records:
  // a dict of column name (as the structured array's fields, and "timestamp": seconds since
  // 1970 of date and time, NaT where either is invalid) to array.
  py::object read_columns(std::size_t index, std::int32_t start, std::size_t n,
                          const py::dict& arrays) {
    slots_t at{};
    for (const auto& [key, value] : arrays) {
      const auto name = key.cast<std::string>();
      std::size_t k = 0;
      while (k < slot_count && name != slot_names[k]) ++k;
      if (k == slot_count) throw py::key_error(name);
      auto array = value.cast<py::array>();
      if (array.ndim() != 1 || array.itemsize() != static_cast<py::ssize_t>(slot_sizes[k]) ||
          array.strides(0) != array.itemsize() || static_cast<std::size_t>(array.shape(0)) < n ||
          !array.writeable())
        throw py::value_error("a column is a writable contiguous array of its own type");
      at[k] = static_cast<unsigned char*>(array.mutable_data());
    }
    return read_slots(index, start, n, at, 0);
  }

 private:
  // Records [start, start + n) into the columns at base, stride bytes apart (0: each column
  // packed), a chunk at a time with the GIL released and signals looked at between chunks.
  py::object read_slots(std::size_t index, std::int32_t start, std::size_t n, const slots_t& base,
                        std::ptrdiff_t stride) {
    const dat2csv::security& s = dir.securities().at(index);
    dat2csv::cursor cursor;
    if (const dat2csv::error e = cursor.open(dir, s)) return failure_of(e);
    if (n == 0) return py::none();
    if (!cursor.seek(static_cast<std::size_t>(start)) || n > cursor.remaining())
      throw py::value_error("records outside the price file");
    dat2csv::columns c;
    c.stride = stride;
    for (std::size_t done = 0; done < n;) {
      const std::size_t want = n - done < chunk_records ? n - done : chunk_records;
      slots_t at{};
      for (std::size_t k = 0; k < slot_count; ++k) {
        const std::size_t step = stride ? static_cast<std::size_t>(stride) : slot_sizes[k];
        at[k] = base[k] ? base[k] + done * step : nullptr;
      }
      point(c, at);
      std::size_t got = 0;
      {
        const py::gil_scoped_release unlocked;
        got = cursor.read(c, want);
      }
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      done += got;
      if (got < want) {
        if (const dat2csv::error e = cursor.status()) return failure_of(e);
        throw py::value_error("the price file holds fewer records than it did");
      }
    }
    return py::none();
  }

  dat2csv::directory dir;
};

}  // namespace

PYBIND11_MODULE(_dat2csv, m) {
  m.doc() = "The native part of the dat2csv package; use the package dat2csv.";
  m.attr("version") = dat2csv::version();
  m.def("skipped", &skipped);
  m.def("csv_rounded", &csv_rounded);
  m.def("factorize_seconds", &factorize_seconds);
  py::class_<dat2csv::damage>(m, "_Damage")
      .def_readonly("price_file_missing", &dat2csv::damage::price_file_missing)
      .def_readonly("too_few_fields", &dat2csv::damage::too_few_fields)
      .def_readonly("record_too_short", &dat2csv::damage::record_too_short)
      .def_readonly("short_header", &dat2csv::damage::short_header)
      .def_readonly("whole_records_only", &dat2csv::damage::whole_records_only);
  py::class_<dat2csv::security>(m, "_Security")
      .def_readonly("index", &dat2csv::security::index)
      .def_readonly("file_number", &dat2csv::security::file_number)
      .def_readonly("price_file", &dat2csv::security::price_file)
      .def_property_readonly("raw_name",
                             [](const dat2csv::security& s) {
                               return py::bytes(reinterpret_cast<const char*>(s.raw_name), 8);
                             })
      .def_readonly("name", &dat2csv::security::name)
      .def_property_readonly("period",
                             [](const dat2csv::security& s) {
                               return py::bytes(&s.period, 1).attr("decode")("latin-1");
                             })
      .def_readonly("fields", &dat2csv::security::field_count)
      .def_readonly("record_length", &dat2csv::security::record_length)
      .def_readonly("records", &dat2csv::security::records)
      .def_readonly("damage", &dat2csv::security::damage)
      .def_readonly("has_time", &dat2csv::security::has_time)
      .def_readonly("has_open", &dat2csv::security::has_open)
      .def_readonly("has_oi", &dat2csv::security::has_oi);
  py::class_<directory_t>(m, "_Directory")
      .def(py::init<>())
      .def("open", &directory_t::open)
      .def("securities", &directory_t::securities, py::return_value_policy::reference_internal)
      .def("find_all", &directory_t::find_all)
      .def("fewer_entries", &directory_t::fewer_entries)
      .def("emaster_missing", &directory_t::emaster_missing)
      .def("read", &directory_t::read)
      .def("read_columns", &directory_t::read_columns);
}
