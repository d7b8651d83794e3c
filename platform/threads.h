#pragma once

// Threads of the programs' own, started with a stack of a fixed size: a converting thread needs
// little, and a fixed size keeps a thread start from failing for want of address space under a
// memory limit sooner than it must.

#include <cstddef>
#include <cstdint>

namespace platform {

// A started thread, until it is joined.
struct thread_t {
  std::uintptr_t handle = 0;
};

// Runs entry(arg) on a new thread of stack_bytes of stack (the system's default where it
// cannot be set); false, t untouched, when no thread could be started.
bool start_thread(thread_t& t, void (*entry)(void*), void* arg, std::size_t stack_bytes);
// Waits for a started thread to end.
void join_thread(const thread_t& t);

}  // namespace platform
