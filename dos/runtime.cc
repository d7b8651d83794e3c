// What the DOS program needs of a C and C++ runtime, written for it: the string functions, the
// formatting the names and the fatal message need (%s, %d, %u), the 64-bit division and
// conversion helpers a 16-bit target calls (Debian's libgcc is protected-mode code), and the
// few hooks the compiler's output refers to. Compiled without the compiler turning loops into
// calls of these very functions.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

using u64 = unsigned long long;
using i64 = long long;

extern "C" {

void* memcpy(void* dst, const void* src, std::size_t n) {
  auto* d = static_cast<unsigned char*>(dst);
  const auto* s = static_cast<const unsigned char*>(src);
  while (n--) *d++ = *s++;
  return dst;
}

void* memmove(void* dst, const void* src, std::size_t n) {
  auto* d = static_cast<unsigned char*>(dst);
  const auto* s = static_cast<const unsigned char*>(src);
  if (d < s) {
    while (n--) *d++ = *s++;
  } else {
    while (n--) d[n] = s[n];
  }
  return dst;
}

void* memset(void* dst, int c, std::size_t n) {
  auto* d = static_cast<unsigned char*>(dst);
  while (n--) *d++ = static_cast<unsigned char>(c);
  return dst;
}

int memcmp(const void* a, const void* b, std::size_t n) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (; n--; ++x, ++y)
    if (*x != *y) return *x < *y ? -1 : 1;
  return 0;
}

void* memchr(const void* s, int c, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(s);
  for (; n--; ++p)
    if (*p == static_cast<unsigned char>(c)) return const_cast<unsigned char*>(p);
  return nullptr;
}

std::size_t strlen(const char* s) {
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

std::size_t strnlen(const char* s, std::size_t most) {
  std::size_t n = 0;
  while (n < most && s[n]) ++n;
  return n;
}

int strcmp(const char* a, const char* b) {
  for (; *a && *a == *b; ++a, ++b) {
  }
  return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

int strncmp(const char* a, const char* b, std::size_t n) {
  for (; n && *a && *a == *b; --n, ++a, ++b) {
  }
  return n ? static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b) : 0;
}

char* strchr(const char* s, int c) {
  for (;; ++s) {
    if (*s == static_cast<char>(c)) return const_cast<char*>(s);
    if (!*s) return nullptr;
  }
}

char* strrchr(const char* s, int c) {
  const char* found = nullptr;
  for (;; ++s) {
    if (*s == static_cast<char>(c)) found = s;
    if (!*s) return const_cast<char*>(found);
  }
}

char* strcpy(char* d, const char* s) {
  char* r = d;
  while ((*d++ = *s++)) {
  }
  return r;
}

// printf-style text for %s, %d, %u and %%: what the file names and the fatal message take.
int vsnprintf(char* out, std::size_t cap, const char* fmt, va_list args) {
  std::size_t n = 0;
  const auto put = [&](char c) {
    if (n + 1 < cap) out[n] = c;
    ++n;
  };
  for (; *fmt; ++fmt) {
    if (*fmt != '%') {
      put(*fmt);
      continue;
    }
    ++fmt;
    if (*fmt == 's') {
      for (const char* s = va_arg(args, const char*); *s; ++s) put(*s);
    } else if (*fmt == 'd' || *fmt == 'u') {
      unsigned long v = 0;
      if (*fmt == 'd') {
        const long d = va_arg(args, int);
        if (d < 0) put('-');
        v = d < 0 ? 0ul - static_cast<unsigned long>(d) : static_cast<unsigned long>(d);
      } else {
        v = va_arg(args, unsigned);
      }
      char digits[12];
      int k = 0;
      do {
        digits[k++] = static_cast<char>('0' + v % 10);
        v /= 10;
      } while (v);
      while (k) put(digits[--k]);
    } else if (*fmt == '%') {
      put('%');
    } else if (!*fmt) {
      break;
    }
  }
  if (cap) out[n < cap ? n : cap - 1] = 0;
  return static_cast<int>(n);
}

int snprintf(char* out, std::size_t cap, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int n = vsnprintf(out, cap, fmt, args);
  va_end(args);
  return n;
}

[[noreturn]] void abort() {
  asm volatile("int $0x21" : : "a"(0x4cffu));
  for (;;) {
  }
}

// Static objects are never destroyed: the program ends by DOS's exit.
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
int atexit(void (*)()) { return 0; }
void* __dso_handle = nullptr;
void __cxa_pure_virtual() { abort(); }

// 64-bit division, by shift and subtract: the formatter's rare wide values and the record
// file's offsets are all it serves.
u64 __udivmoddi4(u64 n, u64 d, u64* rem) {
  u64 q = 0;
  u64 r = 0;
  for (int bit = 63; bit >= 0; --bit) {
    const bool carry = (r >> 63) != 0;  // the shifted remainder is 65 bits wide
    r = (r << 1) | ((n >> bit) & 1);
    if (carry || r >= d) {
      r -= d;
      q |= u64{1} << bit;
    }
  }
  if (rem) *rem = r;
  return q;
}

u64 __udivdi3(u64 n, u64 d) { return __udivmoddi4(n, d, nullptr); }

u64 __umoddi3(u64 n, u64 d) {
  u64 r = 0;
  __udivmoddi4(n, d, &r);
  return r;
}

i64 __divmoddi4(i64 n, i64 d, i64* rem) {
  const bool negative_n = n < 0;
  const bool negative_d = d < 0;
  u64 r = 0;
  const u64 q = __udivmoddi4(negative_n ? 0 - static_cast<u64>(n) : static_cast<u64>(n),
                             negative_d ? 0 - static_cast<u64>(d) : static_cast<u64>(d), &r);
  if (rem) *rem = negative_n ? -static_cast<i64>(r) : static_cast<i64>(r);
  return negative_n != negative_d ? -static_cast<i64>(q) : static_cast<i64>(q);
}

i64 __divdi3(i64 n, i64 d) { return __divmoddi4(n, d, nullptr); }

i64 __moddi3(i64 n, i64 d) {
  i64 r = 0;
  __divmoddi4(n, d, &r);
  return r;
}

// Trailing and leading zero bits of a 64-bit word (not 0).
int __ctzdi2(u64 v) {
  int n = 0;
  while (!(v & 1)) {
    v >>= 1;
    ++n;
  }
  return n;
}

int __clzdi2(u64 v) {
  int n = 0;
  while (!(v >> 63)) {
    v <<= 1;
    ++n;
  }
  return n;
}

// A double to an unsigned 64-bit whole number, toward zero, from its bits.
u64 __fixunsdfdi(double v) {
  u64 bits = 0;
  memcpy(&bits, &v, sizeof bits);
  if (bits >> 63) return 0;
  const int exponent = static_cast<int>((bits >> 52) & 0x7ff) - 1075;
  const u64 m = (bits & ((u64{1} << 52) - 1)) | (u64{1} << 52);
  if (((bits >> 52) & 0x7ff) == 0) return 0;
  if (exponent >= 12) return ~u64{0};
  if (exponent >= 0) return m << exponent;
  if (exponent <= -53) return 0;
  return m >> -exponent;
}

i64 __fixdfdi(double v) {
  return v < 0 ? -static_cast<i64>(__fixunsdfdi(-v)) : static_cast<i64>(__fixunsdfdi(v));
}

}  // extern "C"

// No object is ever freed on the heap: the arena is handed out once.
void operator delete(void*) noexcept {}
void operator delete(void*, std::size_t) noexcept {}
