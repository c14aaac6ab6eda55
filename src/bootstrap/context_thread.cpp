/*
 * Passes the caller's callable to a pthread by address; joining before returning keeps that
 * address valid for the thread's whole life.
 */
#include "bootstrap/context_thread.hpp"

#include <pthread.h>

namespace quillora {

namespace {

void* run_work(void* data) {
  (*static_cast<std::move_only_function<void()>*>(data))();
  return nullptr;
}

}  // namespace

bool run_on_thread_with_stack(std::size_t stack_bytes, std::move_only_function<void()> work) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_t thread;
  // If the size is refused, no thread is created and `thread` stays unset, so only a successful
  // start may reach the join.
  const bool started = pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
                       pthread_create(&thread, &attributes, run_work, &work) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) return false;
  pthread_join(thread, nullptr);
  return true;
}

}  // namespace quillora
