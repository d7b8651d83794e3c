#include "plan/pattern.h"

#include <cstddef>
#include <cstdint>

namespace plan {
namespace {

// The length of the UTF-8 character at s: 1 for ASCII and for any byte that does not start a
// whole, valid sequence, so that every byte belongs to one character.
std::size_t char_length(const unsigned char* s) {
  const unsigned char c = s[0];
  const std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 1;
  for (std::size_t i = 1; i < n; ++i)
    if ((s[i] & 0xC0) != 0x80) return 1;
  return n;
}

// The character at s (of n bytes), an ASCII capital as its small letter.
std::uint32_t folded(const unsigned char* s, std::size_t n) {
  std::uint32_t c = n == 1 ? s[0] : s[0] & (0xFFu >> (n + 1));
  for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (s[i] & 0x3Fu);
  return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// The character of the pattern at p, after a '\' that quotes it; p moves past it.
std::uint32_t pattern_char(const unsigned char*& p) {
  if (*p == '\\' && p[1]) ++p;
  const std::size_t n = char_length(p);
  const std::uint32_t c = folded(p, n);
  p += n;
  return c;
}

// A bracket expression at p ('['): whether it matches c, with end just past its ']'. false
// when it is not closed, and the '[' then stands for itself.
bool bracket(const unsigned char* p, std::uint32_t c, const unsigned char*& end, bool& matched) {
  const unsigned char* q = p + 1;
  const bool negated = *q == '!' || *q == '^';
  if (negated) ++q;
  bool hit = false;
  bool first = true;
  while (*q && (first || *q != ']')) {
    first = false;
    const std::uint32_t low = pattern_char(q);
    std::uint32_t high = low;
    if (*q == '-' && q[1] && q[1] != ']') {
      ++q;
      high = pattern_char(q);
    }
    if (c >= low && c <= high) hit = true;
  }
  if (*q != ']') return false;
  end = q + 1;
  matched = hit != negated;
  return true;
}

// One step of the pattern at p against the character c: whether it matches, p moved past
// the step. A '*' is not a step.
bool step(const unsigned char*& p, std::uint32_t c) {
  if (*p == '?') {
    ++p;
    return true;
  }
  if (*p == '[') {
    const unsigned char* end = nullptr;
    bool matched = false;
    if (bracket(p, c, end, matched)) {
      p = end;
      return matched;
    }
  }
  return pattern_char(p) == c;
}

}  // namespace

bool pattern_matches(const char* pattern, const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(pattern);
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  // The last '*' seen and where its text began: on a mismatch it takes one more character.
  const unsigned char* star = nullptr;
  const unsigned char* star_text = nullptr;
  while (*t) {
    if (*p == '*') {
      while (*p == '*') ++p;
      star = p;
      star_text = t;
      continue;
    }
    const std::size_t n = char_length(t);
    const unsigned char* next = p;
    if (*p && step(next, folded(t, n))) {
      p = next;
      t += n;
      continue;
    }
    if (!star) return false;
    p = star;
    star_text += char_length(star_text);
    t = star_text;
  }
  while (*p == '*') ++p;
  return *p == 0;
}

}  // namespace plan
