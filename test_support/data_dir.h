#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"

namespace test_support {

// The MBF bytes of the single nearest to v. Written apart from the product's conversion so
// that a fault there cannot cancel itself out in a round trip. Zero, subnormal and out-of-range
// values are not expected here.
std::array<std::uint8_t, 4> encode_mbf(double v);

struct security_desc_t {
  int file_number = 1;
  int field_count = 7;
  char period = 'I';
  std::string name = "TEST";  // up to 16 bytes at entry byte 7, padded with blanks
  int record_length = 0;      // 0: 4 x field_count
  int last_record = -1;       // -1: one more than the rows written
  bool price_file = true;     // false: the entry has no price file
};

// A data directory written through a host as it is described: master (53-byte header and
// entries), emaster (192-byte header and entries) and the price files. Every change rewrites
// the files it touches, so the host always holds what bytes() gives.
class data_dir_t {
 public:
  class security_t {
   public:
    // One price record from field values (dates and times as stored numbers).
    security_t& row(std::initializer_list<double> fields);
    // count records, record k from make(k, fields).
    security_t& rows(int count, const std::function<void(int, std::vector<double>&)>& make);
    const security_desc_t& desc() const { return sec; }
    std::string file_name() const;

   private:
    friend class data_dir_t;
    security_t(data_dir_t& owner, security_desc_t desc);
    void append(const std::vector<double>& fields);
    void write();
    data_dir_t& dir;
    security_desc_t sec;
    std::string records;
    int count = 0;
  };

  // folder: a directory ending in '/', or "" for the current one.
  explicit data_dir_t(platform::host_t& owner, std::string folder = "");
  data_dir_t(const data_dir_t&) = delete;
  data_dir_t& operator=(const data_dir_t&) = delete;

  security_t& security(const security_desc_t& desc);
  // Overrides the entry count in the master header (-1: the number of entries).
  void set_entry_count(int n);
  // Writes name with exactly these bytes, and keeps them as that file's image.
  void put(const std::string& name, const std::string& bytes);
  void remove(const std::string& name);
  // Overwrites bytes of a file written before, from offset on, growing it where needed.
  void patch(const std::string& name, std::size_t offset, const std::string& bytes);
  // The bytes last written to name ("" for none).
  std::string bytes(const std::string& name) const;
  std::vector<std::string> names() const;
  // The first file that could not be written whole ("" for none), and the host's reason.
  const std::string& failed_file() const { return failed; }
  platform::error_t failure() const { return failed_why; }

 private:
  void write_index();
  void write_file(const std::string& name, const std::string& bytes);

  platform::host_t& host;
  std::string prefix;
  std::vector<std::unique_ptr<security_t>> securities;
  std::map<std::string, std::string> images;
  int entry_count = -1;
  std::string failed;
  platform::error_t failed_why = 0;
};

}  // namespace test_support
