/*
 * Keeps a whole file system in memory: a map from full names to bytes, with handles that refer to
 * a file by its name. Handle calls first go through lookup, then do_read and do_write carry out
 * the transfers, so logging, access checks, free space and write faults are settled there. Many
 * methods store the error a check would give before making that check, so latest_error means
 * something only after a call has failed. Calls that create, grow, replace or remove files keep
 * free_space in step when it is limited, and clock gives each added or created file a later time
 * than the last.
 */
#include "platform/memory_host.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {
constexpr std::int16_t first_handle = 5;  // 0 to 4 belong to the standard streams on DOS

}  // namespace

std::ostream& operator<<(std::ostream& os, const span_t& s) {
  return os << "{" << s.offset << ", " << s.count << "}";
}

std::ostream& operator<<(std::ostream& os, const io_t& io) {
  return os << static_cast<char>(io.op) << " " << io.name << " " << io.offset << " " << io.count;
}

// Calls are counted only while a countdown is set. With countdown 3, the first two calls return
// false and the third true; a fourth returns true only with persistent. Nothing here resets calls,
// so a countdown set later still counts from the old total.
bool fault_t::fires() {
  if (countdown <= 0) return false;
  ++calls;
  return calls == countdown || (persistent && calls > countdown);
}

// Frees the blocks the caller never released, so a test that leaves some behind can still count
// them through live_allocations.
memory_host_t::~memory_host_t() {
  for (void* p : live) std::free(p);
}

// The whole entry is replaced, so an earlier file of this name loses its write count, apparent
// size and pending shrink. Free space is not charged for the bytes.
void memory_host_t::add_file(const std::string& name, const std::string& bytes, bool read_only) {
  files[name] = file_t{bytes, read_only, 0};
  files[name].modified = ++clock;
}

bool memory_host_t::modified_time(const char* name, std::int64_t& time) {
  const auto it = files.find(name);
  latest_error = ENOENT;
  if (it == files.end()) return false;
  time = it->second.modified;
  return true;
}

void memory_host_t::note(io_t::op_t op, std::string_view name, std::int64_t offset,
                         std::int32_t count) {
  if (logging) calls.push_back({op, std::string(name), static_cast<std::int32_t>(offset), count});
}

int memory_host_t::write_calls(const std::string& name) const {
  const auto it = files.find(name);
  return it == files.end() ? 0 : it->second.writes;
}

// at() throws std::out_of_range for a name that was not added, where operator[] would quietly make
// an empty file.
void memory_host_t::set_apparent_size(const std::string& name, std::int64_t size) {
  files.at(name).apparent_size = size;
}

std::string memory_host_t::contents(const std::string& name) const {
  const auto it = files.find(name);
  return it == files.end() ? std::string() : it->second.bytes;
}

// Spans come back in call order and hold the count asked for, not the count transferred; reads
// that failed or came up short are included. An empty name matches every file.
std::vector<span_t> memory_host_t::reads(const std::string& name) const {
  std::vector<span_t> out;
  for (const auto& c : calls)
    if (c.op == io_t::read && (name.empty() || c.name == name)) out.push_back({c.offset, c.count});
  return out;
}

std::vector<span_t> memory_host_t::writes(const std::string& name) const {
  std::vector<span_t> out;
  for (const auto& c : calls)
    if (c.op == io_t::write && (name.empty() || c.name == name)) out.push_back({c.offset, c.count});
  return out;
}

int memory_host_t::opens(const std::string& name) const {
  int n = 0;
  for (const auto& c : calls) n += c.op == io_t::open && c.name == name;
  return n;
}

// Handle 5 is slot 0, handle 6 slot 1. A handle whose file was removed or renamed is also refused,
// since it holds only the name. The pointer goes into the handles vector, so it must not be kept
// across new_handle, which may move the elements.
memory_host_t::handle_t* memory_host_t::lookup(std::int16_t h) {
  const int i = h - first_handle;
  if (i < 0 || static_cast<std::size_t>(i) >= handles.size() ||
      !handles[static_cast<std::size_t>(i)].in_use)
    return nullptr;
  handle_t* hd = &handles[static_cast<std::size_t>(i)];
  return files.count(hd->name) ? hd : nullptr;
}

// Takes the lowest free slot: with slots 0 and 2 in use, the next handle is 6. Closed handle
// numbers therefore come back for other files.
std::int16_t memory_host_t::new_handle(const std::string& name, std::int16_t access) {
  std::size_t i = 0;
  while (i < handles.size() && handles[i].in_use) ++i;
  if (i == handles.size()) handles.emplace_back();
  handles[i] = handle_t{name, 0, access, true};
  return static_cast<std::int16_t>(static_cast<std::size_t>(first_handle) + i);
}

// Logged before any check, so that opens counts failures too. Access 0 reads, 1 writes and 2 does
// both, as do_read and do_write enforce; other codes fail like a missing file.
std::int16_t memory_host_t::open(const char* name, std::int16_t access) {
  note(io_t::open, name, access, 0);
  latest_error = EIO;
  if (faults.open.fires()) return -1;
  const auto it = files.find(std::string_view(name));
  latest_error = directories.count(name) ? EISDIR : ENOENT;
  if (it == files.end() || access < 0 || access > 2) return -1;
  latest_error = EACCES;
  if (access != 0 && it->second.read_only) return -1;
  return new_handle(name, access);
}

std::int16_t memory_host_t::create(const char* name) {
  note(io_t::create, name, 0, 0);
  latest_error = EIO;
  if (faults.create.fires()) return -1;
  latest_error = EISDIR;
  if (directories.count(name)) return -1;
  auto it = files.find(name);
  latest_error = EACCES;
  if (it != files.end() && it->second.read_only) return -1;
  // The old bytes are about to be cleared, so their room is given back first. The entry itself
  // stays, and with it the write count.
  if (it != files.end() && free_space >= 0)
    free_space += static_cast<std::int64_t>(it->second.bytes.size());
  files[name].bytes.clear();
  files[name].modified = ++clock;
  return new_handle(name, 2);
}

std::int32_t memory_host_t::seek(std::int16_t h, std::int32_t off, from where) {
  handle_t* hd = lookup(h);
  if (!hd) return -1;
  if (where == from::end && faults.size.fires()) {
    latest_error = EIO;
    return -1;
  }
  // The end is that of size(), so an apparent size moves it.
  const std::int64_t base = where == from::start ? 0 : files[hd->name].size();
  const std::int64_t pos = base + off;
  if (pos < 0) return -1;
  hd->pos = pos;
  // The handle keeps the full position and only the result is capped: at an apparent size of
  // 3000000000, a seek to the end stores that number but returns 2147483647.
  return pos > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(pos);
}

std::uint16_t memory_host_t::do_read(handle_t& hd, std::int64_t pos, void* buf, std::uint16_t n) {
  note(io_t::read, hd.name, pos, n);
  if (hd.access == 1) return 0;
  file_t& file = files[hd.name];
  // The cut comes before this read picks its bytes, so a countdown of 1 already shortens the next
  // read. The apparent size is dropped too, or size() would still report the old length.
  if (file.shrink_countdown > 0 && --file.shrink_countdown == 0 &&
      file.bytes.size() > file.shrink_to) {
    file.bytes.resize(file.shrink_to);
    file.apparent_size = 0;
  }
  const std::int64_t size = file.size();
  // Limits the read to what lies before the end: size 10, position 8 and n 5 give 2; at or past
  // the end it is 0.
  const std::int64_t k = pos >= size ? 0 : (size - pos < n ? size - pos : n);
  // Past the bytes held, an apparent size reads as zeros.
  const auto held = static_cast<std::int64_t>(file.bytes.size());
  // The part of k backed by real bytes. With 4 held, an apparent size of 10, position 2 and n 6, k
  // is 6 and real is 2, so 4 zeros follow.
  const std::int64_t real = pos >= held ? 0 : (held - pos < k ? held - pos : k);
  if (real > 0) std::memcpy(buf, file.bytes.data() + pos, static_cast<std::size_t>(real));
  if (k > real) std::memset(static_cast<char*>(buf) + real, 0, static_cast<std::size_t>(k - real));
  return static_cast<std::uint16_t>(k);
}

std::size_t memory_host_t::do_write(handle_t& hd, std::int64_t pos, const void* buf,
                                    std::size_t n) {
  note(io_t::write, hd.name, pos, static_cast<std::int32_t>(n));
  file_t& file = files[hd.name];
  // Counted ahead of the access check and the fault, so refused writes count as well.
  ++file.writes;
  latest_error = EIO;
  if (hd.access == 0 || faults.write.fires()) return 0;
  latest_error = ENOSPC;
  std::string& bytes = file.bytes;
  const std::int64_t size = static_cast<std::int64_t>(bytes.size());
  auto k = static_cast<std::int64_t>(n);
  if (free_space >= 0) {
    // Only bytes past the present end use up free space. With size 10, position 8, 6 bytes to
    // write and 1 free, growth is 4, k drops to 3 and the last free byte is spent.
    const std::int64_t growth = pos + k > size ? pos + k - size : 0;
    if (growth > free_space) k -= growth - free_space;
    if (k < 0) k = 0;
    const std::int64_t grew = pos + k > size ? pos + k - size : 0;
    free_space -= grew;
  }
  // A write starting past the end fills the gap with zeros: size 10, position 12 and 3 bytes give
  // length 15.
  if (pos + k > size) bytes.resize(static_cast<std::size_t>(pos + k), '\0');
  if (k > 0) std::memcpy(bytes.data() + pos, buf, static_cast<std::size_t>(k));
  return static_cast<std::size_t>(k);
}

std::uint16_t memory_host_t::read(std::int16_t h, void* buf, std::uint16_t n) {
  handle_t* hd = lookup(h);
  if (!hd) return 0;
  const std::uint16_t k = do_read(*hd, hd->pos, buf, n);
  hd->pos += k;
  return k;
}

std::uint16_t memory_host_t::write(std::int16_t h, const void* buf, std::uint16_t n) {
  return static_cast<std::uint16_t>(write_block(h, buf, n));
}

std::size_t memory_host_t::write_block(std::int16_t h, const void* buf, std::size_t n) {
  handle_t* hd = lookup(h);
  if (!hd) return 0;
  const std::size_t k = do_write(*hd, hd->pos, buf, n);
  hd->pos += static_cast<std::int64_t>(k);
  return k;
}

// The handle's position is neither used nor moved. Only an injected fault sets why; a short count
// with why 0 means the end of the file, a bad handle or offset, or a handle open only for writing.
std::uint16_t memory_host_t::read_at(std::int16_t h, std::int32_t off, void* buf, std::uint16_t n,
                                     error_t& why) {
  why = 0;
  handle_t* hd = lookup(h);
  if (!hd || off < 0) return 0;
  if (faults.read.fires()) {
    // do_read is not reached on this path, so the failed read is logged here. It does not advance
    // a shrink countdown either.
    note(io_t::read, hd->name, off, n);
    why = latest_error = EIO;
    return 0;
  }
  return do_read(*hd, off, buf, n);
}

std::uint16_t memory_host_t::write_at(std::int16_t h, std::int32_t off, const void* buf,
                                      std::uint16_t n) {
  handle_t* hd = lookup(h);
  if (!hd || off < 0) return 0;
  return static_cast<std::uint16_t>(do_write(*hd, off, buf, n));
}

bool memory_host_t::preallocate(std::int16_t h, std::int64_t size) {
  handle_t* hd = lookup(h);
  // Recorded before the checks, so refused requests show up too.
  preallocated.push_back(size);
  if (!hd || !can_preallocate || size <= 0) return false;
  std::string& bytes = files[hd->name].bytes;
  const std::int64_t growth = size - static_cast<std::int64_t>(bytes.size());
  if (growth <= 0) return true;
  if (free_space >= 0) {
    if (growth > free_space) return false;  // no room: the file as it was
    // The room is charged now; later writes inside the new length cause no growth and are not
    // charged again.
    free_space -= growth;
  }
  bytes.resize(static_cast<std::size_t>(size));
  return true;
}

bool memory_host_t::trim(std::int16_t h, std::int64_t size) {
  handle_t* hd = lookup(h);
  if (!hd || size < 0) return false;
  std::string& bytes = files[hd->name].bytes;
  if (free_space >= 0) free_space += static_cast<std::int64_t>(bytes.size()) - size;
  bytes.resize(static_cast<std::size_t>(size));
  return true;
}

bool memory_host_t::close(std::int16_t h) {
  handle_t* hd = lookup(h);
  if (!hd) return false;
  note(io_t::close, hd->name, 0, 0);
  // The slot is freed even when the fault below reports failure, so the handle must not be closed
  // again.
  hd->in_use = false;
  latest_error = EIO;
  return !faults.close.fires();
}

// The name leaves temps even if no such file exists. Handles still open on the file stop
// resolving.
bool memory_host_t::remove(const char* name) {
  note(io_t::remove, name, 0, 0);
  temps.erase(name);
  const auto it = files.find(name);
  latest_error = ENOENT;
  if (it == files.end()) return false;
  if (free_space >= 0) free_space += static_cast<std::int64_t>(it->second.bytes.size());
  files.erase(it);
  return true;
}

output_target_t memory_host_t::check_output(const char* name) {
  if (directories.count(name)) {
    latest_error = EISDIR;
    return output_target_t::directory;
  }
  const auto it = files.find(name);
  if (it == files.end()) return output_target_t::free;
  latest_error = EACCES;
  return it->second.read_only ? output_target_t::not_writable : output_target_t::replaceable;
}

std::int16_t memory_host_t::create_temp(const char* name, char* temp, std::size_t cap) {
  const std::string_view whole(name);
  const std::size_t slash = whole.rfind('/');
  const std::string dir(whole.substr(0, slash == std::string_view::npos ? 0 : slash + 1));
  // For "out/a.csv" the first name is "out/.dat2csv-0.tmp", in the same directory as the output.
  // The counter moves on even when the call then fails, so no number is used twice.
  const std::string made = dir + ".dat2csv-" + std::to_string(temp_counter++) + ".tmp";
  note(io_t::create, made, 0, 0);
  latest_error = EIO;
  if (faults.create.fires()) return -1;
  latest_error = ENAMETOOLONG;
  // Equal is too long as well, because the terminating zero needs a byte.
  if (made.size() >= cap) return -1;
  std::memcpy(temp, made.c_str(), made.size() + 1);
  files[made] = file_t{};
  files[made].modified = ++clock;
  temps.insert(made);
  return new_handle(made, 2);
}

bool memory_host_t::put_in_place(const char* temp, const char* name, bool keep_existing,
                                 const char*) {
  note(io_t::place, name, 0, 0);
  latest_error = EIO;
  if (faults.place.fires()) return false;
  latest_error = EISDIR;
  if (directories.count(name)) return false;
  const auto from = files.find(temp);
  latest_error = ENOENT;
  if (from == files.end()) return false;
  const auto to = files.find(name);
  latest_error = EEXIST;
  if (keep_existing && to != files.end()) return false;
  if (to != files.end() && free_space >= 0)
    free_space += static_cast<std::int64_t>(to->second.bytes.size());
  // The entry moves whole, keeping its write count and time. A handle still open on temp no longer
  // resolves afterwards and its close returns false, so close it first.
  file_t moved = std::move(from->second);
  files.erase(from);
  files[name] = std::move(moved);
  temps.erase(temp);
  return true;
}

// For "a/b/c" this adds "a", "a/b" and "a/b/c". A leading '/' adds nothing by itself. If a part is
// a file the call fails, but parents already added stay.
bool memory_host_t::make_directories(const char* path) {
  std::string part;
  for (const char* c = path;; ++c) {
    if (*c == '/' || *c == 0) {
      if (!part.empty()) {
        latest_error = ENOTDIR;
        if (files.count(part)) return false;
        directories.insert(part);
      }
      if (*c == 0) break;
    }
    part += *c;
  }
  return true;
}

std::vector<std::string> memory_host_t::temporaries() const { return {temps.begin(), temps.end()}; }

void memory_host_t::error_text(error_t e, char* out, std::size_t cap) {
  if (cap > 0)
    std::snprintf(out, cap, "%s", e == not_regular_file ? "not a regular file" : std::strerror(e));
}

bool memory_host_t::list_dir(const char* dir, name_visitor_t visit, void* context) {
  ++listings;
  // Files are kept by their whole names: a directory lists the names that begin with it and
  // its '/', and have no further '/'.
  std::string prefix = dir;
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  bool any = prefix.empty();
  for (const auto& [name, file] : files) {
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    // Files deeper down also prove the directory exists: for "d", "d/e/f" sets any but is not
    // visited.
    any = true;
    const std::string rest = name.substr(prefix.size());
    // The visitor must copy the name if it needs it later, as rest ends with this pass. It must
    // not remove files, which could invalidate the loop's iterator.
    if (!rest.empty() && rest.find('/') == std::string::npos) visit(context, rest.c_str());
  }
  return any;
}

void* memory_host_t::allocate(std::size_t n) {
  alloc_sizes.push_back(n);
  if (faults.alloc.fires()) return nullptr;
  // malloc(0) may return null, which the caller would take for a failure.
  void* p = std::malloc(n ? n : 1);
  if (p) live.insert(p);
  return p;
}

void memory_host_t::release(void* p) {
  if (!p) return;
  // Catches a second release, or a pointer that allocate did not hand out, before free could
  // corrupt the heap.
  if (live.erase(p) == 0) {
    std::fputs("memory_host_t: release of a block that is not live\n", stderr);
    std::abort();
  }
  std::free(p);
}

bool memory_host_t::console_write(console_stream_t s, const char* bytes, std::size_t n) {
  if (s == console_stream_t::out && console_fails) {
    latest_error = ENOSPC;
    return false;
  }
  printed[s == console_stream_t::out ? 0 : 1].append(bytes, n);
  if (s == console_stream_t::out) out_chunks.push_back(n);
  return true;
}

void memory_host_t::exit(int status) {
  for (const std::string& text : printed) std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  // _Exit runs no destructors and need not flush streams, hence the fflush before it.
  std::_Exit(status);
}

}  // namespace platform
