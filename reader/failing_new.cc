// Apart from the tests that use it, so that no call of the replaced operators is inlined
// beside a new of the program's (GCC would take the pair for a mismatch).
#include "reader/failing_new.h"

#include <cstdlib>
#include <new>

namespace {
thread_local long failing_from = 0;
thread_local long allocations = 0;
}  // namespace

void* operator new(std::size_t n) {
  if (failing_from > 0 && ++allocations >= failing_from) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace reader {

void fail_allocations_from(long nth) {
  failing_from = nth;
  allocations = 0;
}

}  // namespace reader
