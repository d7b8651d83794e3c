/*
 * Checks cp866_to_utf8 against a few hand-written UTF-8 strings and, except on Windows, against
 * the system's iconv for each byte from 1 to 255.
 */
#include "data_directory/cp866.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support/process.h"

#ifndef _WIN32
#include <iconv.h>
#endif

namespace {

using data_directory::cp866_to_utf8;

std::string utf8_of(std::uint8_t byte) {
  // The converter returns a count and the string is built from it, so no terminating NUL is
  // needed.
  char out[4];
  return std::string(out, cp866_to_utf8(byte, out));
}

TEST(Cp866Test, KnownLetters) {
  EXPECT_EQ(utf8_of('A'), "A");
  EXPECT_EQ(utf8_of(0x91), "\xD0\xA1");      // С
  EXPECT_EQ(utf8_of(0xA1), "\xD0\xB1");      // б
  EXPECT_EQ(utf8_of(0xE0), "\xD1\x80");      // р
  EXPECT_EQ(utf8_of(0xF0), "\xD0\x81");      // Ё
  EXPECT_EQ(utf8_of(0xFC), "\xE2\x84\x96");  // №
  EXPECT_EQ(utf8_of(0xFF), "\xC2\xA0");      // no-break space
}

#ifndef _WIN32
// Every byte as glibc's iconv converts it: the table is the system's, not a guess.
TEST(Cp866Test, EveryByteAsIconvMapsIt) {
  iconv_t cd = iconv_open("UTF-8", "CP866");
  // A failed open skips the test only under an emulator; elsewhere the assertion below fails.
  if (cd == reinterpret_cast<iconv_t>(-1) && test_support::under_emulator())
    GTEST_SKIP() << "no iconv modules of this processor in the cross sysroot";
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (int b = 1; b < 256; ++b) {
    char in[1] = {static_cast<char>(b)};
    char out[8] = {};
    char* inp = in;
    char* outp = out;
    std::size_t in_left = 1;
    std::size_t out_left = sizeof out;
    ASSERT_NE(iconv(cd, &inp, &in_left, &outp, &out_left), static_cast<std::size_t>(-1)) << b;
    // iconv has moved outp past what it wrote, so out to outp is exactly the converted text.
    EXPECT_EQ(utf8_of(static_cast<std::uint8_t>(b)), std::string(out, outp)) << b;
  }
  iconv_close(cd);
}
#endif

}  // namespace
