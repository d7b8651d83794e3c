#include "platform/threads.h"

#include <pthread.h>

#include <cstring>
#include <new>

namespace platform {
namespace {

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t), "a thread's handle fits");

struct start_t {
  void (*entry)(void*);
  void* arg;
};

void* run(void* p) {
  const start_t s = *static_cast<start_t*>(p);
  delete static_cast<start_t*>(p);
  s.entry(s.arg);
  return nullptr;
}

}  // namespace

bool start_thread(thread_t& t, void (*entry)(void*), void* arg, std::size_t stack_bytes) {
  auto* start = new (std::nothrow) start_t{entry, arg};
  if (!start) return false;
  pthread_attr_t attr;
  const bool have_attr = ::pthread_attr_init(&attr) == 0;
  if (have_attr) ::pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  const bool started = ::pthread_create(&thread, have_attr ? &attr : nullptr, run, start) == 0;
  if (have_attr) ::pthread_attr_destroy(&attr);
  if (!started) {
    delete start;
    return false;
  }
  std::memcpy(&t.handle, &thread, sizeof thread);
  return true;
}

void join_thread(const thread_t& t) {
  pthread_t thread{};
  std::memcpy(&thread, &t.handle, sizeof thread);
  ::pthread_join(thread, nullptr);
}

}  // namespace platform
