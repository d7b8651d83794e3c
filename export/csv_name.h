#pragma once

#include <cstddef>
#include <cstdint>

namespace csv_export {

// The CSV file's name for an index entry's 8 name bytes: the bytes before the first blank
// (all 8 when there is none), then ".csv". A NUL or a '/' would cut the name short or lead out
// of the data directory, so each becomes '_'. With windows_rules, so do the bytes Windows
// forbids in a name (\ : * ? " < > | and control bytes), and a device name (CON, PRN, AUX, NUL,
// COM1 to COM9, LPT1 to LPT9, in any case), standing alone or before a '.', gets a '_' after
// it, so that the file is always a regular file in the current directory. out holds at least
// 16 bytes; the name is NUL-terminated.
void csv_file_name(const std::uint8_t* name_bytes, bool windows_rules, char* out);

}  // namespace csv_export
