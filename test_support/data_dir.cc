/*
 * Builds the files of a price-data directory in memory and writes them out through the host. Rows
 * gather in a security's record string, and each batch rewrites that price file whole behind a
 * fresh header; adding a security or overriding the entry count rebuilds both index files from the
 * list of securities. Every write passes through write_file, which keeps the image that patch
 * later edits and remembers the first failure, so a caller can describe a whole directory and
 * check for errors once.
 */
#include "test_support/data_dir.h"

#include <bit>
#include <cstring>
#include <utility>

namespace test_support {

std::array<std::uint8_t, 4> encode_mbf(double v) {
  const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(v));
  const std::uint32_t exponent = (bits >> 23) & 0xff;
  if (exponent == 0) return {0, 0, 0, 0};
  // The sign takes the top bit of the third byte, where IEEE has the exponent's lowest bit, and
  // the exponent gets a byte of its own. 1.0 is 0x3F800000 with exponent 127, so it gives 00 00 00
  // 81.
  return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
          static_cast<std::uint8_t>(((bits >> 16) & 0x7f) | ((bits >> 24) & 0x80)),
          static_cast<std::uint8_t>(exponent + 2)};
}

data_dir_t::security_t::security_t(data_dir_t& owner, security_desc_t desc)
    : dir(owner), sec(std::move(desc)) {
  // Settled once here, so that the index entry and the price file agree on the length: 7 fields
  // give 28 bytes.
  if (sec.record_length == 0) sec.record_length = 4 * sec.field_count;
}

std::string data_dir_t::security_t::file_name() const {
  std::string name = "f";  // appended, not "f" + ...: GCC 12 warns falsely on that (-Wrestrict)
  name += std::to_string(sec.file_number);
  return name + ".dat";
}

void data_dir_t::security_t::append(const std::vector<double>& fields) {
  std::string rec(static_cast<std::size_t>(sec.record_length), '\0');
  // Only whole four-byte slots are filled: a 10-byte record takes two fields and drops the rest.
  // Slots without a field stay zero, which is MBF zero.
  for (std::size_t f = 0; f < fields.size() && 4 * f + 4 <= rec.size(); ++f) {
    const auto mbf = encode_mbf(fields[f]);
    std::memcpy(rec.data() + 4 * f, mbf.data(), 4);
  }
  records += rec;
  ++count;
}

data_dir_t::security_t& data_dir_t::security_t::row(std::initializer_list<double> fields) {
  append(std::vector<double>(fields));
  write();
  return *this;
}

data_dir_t::security_t& data_dir_t::security_t::rows(
    int n, const std::function<void(int, std::vector<double>&)>& make) {
  std::vector<double> fields;
  for (int k = 0; k < n; ++k) {
    // Reset for each record, so that a field make leaves alone is 0 and not the previous record's
    // value.
    fields.assign(static_cast<std::size_t>(sec.field_count), 0.0);
    make(k, fields);
    append(fields);
  }
  write();
  return *this;
}

void data_dir_t::security_t::write() {
  if (!sec.price_file) return;
  std::string header(static_cast<std::size_t>(sec.record_length), '\0');
  // The header takes the place of record 1, so three rows give 4 as the last record, stored low
  // byte first.
  const int last = sec.last_record >= 0 ? sec.last_record : count + 1;
  if (header.size() >= 4) {
    header[2] = static_cast<char>(last & 0xff);
    header[3] = static_cast<char>((last >> 8) & 0xff);
  }
  dir.write_file(file_name(), header + records);
}

data_dir_t::data_dir_t(platform::host_t& owner, std::string folder)
    : host(owner), prefix(std::move(folder)) {
  write_index();
}

data_dir_t::security_t& data_dir_t::security(const security_desc_t& desc) {
  // Held by pointer so that references handed out earlier stay valid when the vector grows. The
  // constructor is private, which rules out make_unique.
  securities.push_back(std::unique_ptr<security_t>(new security_t(*this, desc)));
  write_index();
  securities.back()->write();
  return *securities.back();
}

void data_dir_t::set_entry_count(int n) {
  entry_count = n;
  write_index();
}

void data_dir_t::write_index() {
  // An override changes only the number in the header; the entries below still follow the list, so
  // the two can be made to disagree.
  const int n = entry_count >= 0 ? entry_count : static_cast<int>(securities.size());
  std::string master(53, '\0');
  master[0] = static_cast<char>(n & 0xff);
  master[1] = static_cast<char>((n >> 8) & 0xff);
  std::string emaster(192, '\0');
  for (const auto& s : securities) {
    const security_desc_t& sec = s->desc();
    std::string entry(53, '\0');
    entry[0] = static_cast<char>(sec.file_number);
    entry[3] = static_cast<char>(sec.record_length);
    entry[4] = static_cast<char>(sec.field_count);
    std::string name = sec.name.substr(0, 16);
    name.resize(16, ' ');
    entry.replace(7, 16, name);
    entry[33] = sec.period;
    master += entry;
    std::string e(192, '\0');
    e[0] = static_cast<char>(sec.file_number);
    e.replace(11, 16, name);
    emaster += e;
  }
  write_file("master", master);
  write_file("emaster", emaster);
}

void data_dir_t::put(const std::string& name, const std::string& bytes) { write_file(name, bytes); }

void data_dir_t::remove(const std::string& name) {
  images.erase(name);
  host.remove((prefix + name).c_str());
}

void data_dir_t::patch(const std::string& name, std::size_t offset, const std::string& bytes) {
  // A name without an image starts out empty, and any gap before offset is filled with zeros.
  std::string image = images[name];
  if (image.size() < offset + bytes.size()) image.resize(offset + bytes.size(), '\0');
  image.replace(offset, bytes.size(), bytes);
  write_file(name, image);
}

void data_dir_t::write_file(const std::string& name, const std::string& bytes) {
  // Stored before the host is asked, so the image is the intended content even when the write
  // fails.
  images[name] = bytes;
  const auto fail = [this, &name] {
    if (failed.empty()) {
      failed = prefix + name;
      failed_why = host.last_error();
    }
  };
  const std::int16_t h = host.create((prefix + name).c_str());
  if (h < 0) return fail();
  for (std::size_t done = 0; done < bytes.size();) {
    // The host takes a 16-bit length, so 70000 bytes go out as 32768, 32768 and 4464.
    const std::size_t part = bytes.size() - done < 0x8000 ? bytes.size() - done : 0x8000;
    if (host.write(h, bytes.data() + done, static_cast<std::uint16_t>(part)) != part) {
      fail();
      // Leaves the loop only, so the handle is still closed after a failed write.
      break;
    }
    done += part;
  }
  if (!host.close(h)) fail();
}

std::string data_dir_t::bytes(const std::string& name) const {
  const auto it = images.find(name);
  return it == images.end() ? std::string() : it->second;
}

std::vector<std::string> data_dir_t::names() const {
  std::vector<std::string> out;
  for (const auto& [name, bytes] : images) out.push_back(name);
  return out;
}

}  // namespace test_support
