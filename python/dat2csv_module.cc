// The Python module's native part, _dat2csv: the library's directory and cursor, with the
// records read by the library's columnar read straight into a numpy structured array, in
// chunks with the GIL released, so that Ctrl-C still raises KeyboardInterrupt. The Python
// package dat2csv (__init__.py) gives it the API users of numpy expect.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "dat2csv/reader.h"
#include "data_directory/layout.h"
#include "plan/outcomes.h"
#include "plan/pattern.h"
#include "plan/plan.h"

namespace py = pybind11;

namespace {

// A failure as (kind, errno, path, message) for the Python side to raise: None for none. The
// kind is the fact's: "damaged" for a fault of the data, "os" for one of the system.
py::object failure_of(const dat2csv::error& e) {
  if (!e) return py::none();
  const char* kind = plan::words_of(plan::fact_of(e.what())).damage ? "damaged" : "os";
  return py::make_tuple(kind, e.code().value(), e.path(), e.message());
}

// The records a chunk holds: a million bytes of a structured array or so at a time, between
// which signals are looked at.
constexpr std::size_t chunk_records = 32768;

// Why the command line would not export a security, as (severity, its English words): the
// rulebook's plan of the security's facts as the library found them, with or without every
// period (-a); None when it would export it.
py::object skipped(const dat2csv::security& s, bool all_periods) {
  namespace dd = data_directory;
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
  plan::plan_options_t options;
  options.all_periods = all_periods;
  options.look_at_output = false;
  const plan::plan_t p = plan::plan_security(facts, options);
  if (p.skip == plan::fact_t::none) return py::none();
  const plan::fact_words_t& words = plan::words_of(p.skip);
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
py::array_t<double> csv_rounded(const py::array& column, bool four_decimals) {
  if (column.ndim() != 1 || !column.dtype().is(py::dtype::of<float>()))
    throw py::type_error("a one-dimensional float32 array is wanted");
  const auto n = static_cast<std::size_t>(column.shape(0));
  const std::ptrdiff_t stride = column.strides(0);
  const auto* in = static_cast<const unsigned char*>(column.data());
  py::array_t<double> out(static_cast<py::ssize_t>(n));
  double* to = out.mutable_data();
  constexpr double two52 = 4503599627370496.0;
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
  return out;
}

class directory_t {
 public:
  py::object open(const std::string& path) { return failure_of(dir.open(path)); }
  const std::vector<dat2csv::security>& securities() const { return dir.securities(); }
  // The index of the security the library's find gives, or None.
  py::object find(const std::string& name) const {
    const dat2csv::security* s = dir.find(name);
    if (!s) return py::none();
    return py::int_(s->index);
  }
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
    const dat2csv::security& s = dir.securities().at(index);
    dat2csv::cursor cursor;
    if (const dat2csv::error e = cursor.open(dir, s)) return failure_of(e);
    const auto n = static_cast<std::size_t>(array.shape(0));
    if (n == 0) return py::none();
    if (!cursor.seek(start)) throw py::value_error("start outside the records");
    const py::dtype type = array.dtype();
    const py::dict fields = type.attr("fields");
    auto* base = static_cast<unsigned char*>(array.mutable_data());
    const auto field = [&](const char* name) -> unsigned char* {
      if (!fields.contains(name)) return nullptr;
      const py::tuple f = fields[name];
      return base + f[1].cast<std::size_t>();
    };
    dat2csv::columns c;
    c.stride = static_cast<std::ptrdiff_t>(type.itemsize());
    unsigned char* date = field("date");
    unsigned char* time = field("time");
    unsigned char* open = field("open");
    unsigned char* high = field("high");
    unsigned char* low = field("low");
    unsigned char* close = field("close");
    unsigned char* volume = field("volume");
    unsigned char* oi = field("oi");
    unsigned char* raw_date = field("raw_date");
    unsigned char* raw_time = field("raw_time");
    for (std::size_t done = 0; done < n;) {
      const std::size_t want = n - done < chunk_records ? n - done : chunk_records;
      const std::size_t at = done * static_cast<std::size_t>(c.stride);
      const auto as = [at](unsigned char* p) { return p ? p + at : nullptr; };
      c.date64 = reinterpret_cast<std::int64_t*>(as(date));
      c.time64 = reinterpret_cast<std::int64_t*>(as(time));
      c.open = reinterpret_cast<float*>(as(open));
      c.high = reinterpret_cast<float*>(as(high));
      c.low = reinterpret_cast<float*>(as(low));
      c.close = reinterpret_cast<float*>(as(close));
      c.volume = reinterpret_cast<float*>(as(volume));
      c.oi = reinterpret_cast<float*>(as(oi));
      c.raw_date = reinterpret_cast<float*>(as(raw_date));
      c.raw_time = reinterpret_cast<float*>(as(raw_time));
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

 private:
  dat2csv::directory dir;
};

}  // namespace

PYBIND11_MODULE(_dat2csv, m) {
  m.doc() = "The native part of the dat2csv package; use the package dat2csv.";
  m.attr("version") = dat2csv::version();
  m.def("skipped", &skipped);
  m.def("csv_rounded", &csv_rounded);
  m.def("pattern_matches", [](const std::string& pattern, const std::string& text) {
    return plan::pattern_matches(pattern.c_str(), text.c_str());
  });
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
      .def("find", &directory_t::find)
      .def("find_all", &directory_t::find_all)
      .def("fewer_entries", &directory_t::fewer_entries)
      .def("emaster_missing", &directory_t::emaster_missing)
      .def("read", &directory_t::read);
}
