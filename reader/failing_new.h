#pragma once

// For the tests: operator new of the test program, replaced so that this thread's allocations
// fail (std::bad_alloc) from the nth one on; 0 lets every one through again.

namespace reader {

void fail_allocations_from(long nth);

}  // namespace reader
