/*
 * Keeps a flag under a mutex, and a per-thread current abandonment that nested scopes swap in and
 * put back.
 */
#include "support/abandonable_work.hpp"

namespace quillora {

namespace {
thread_local std::shared_ptr<Abandonment> t_abandonment;
}  // namespace

void Abandonment::abandon() {
  {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
  }
  // Wakes all, since several threads may wait under one abandonment.
  changed_.notify_all();
}

bool Abandonment::abandoned() const {
  std::lock_guard lock(mutex_);
  return abandoned_;
}

AbandonmentScope::AbandonmentScope(std::shared_ptr<Abandonment> abandonment)
    : outer_(std::exchange(t_abandonment, std::move(abandonment))) {}

// Nested scopes must end in reverse order, or the wrong abandonment stays current.
AbandonmentScope::~AbandonmentScope() { t_abandonment = std::move(outer_); }

const std::shared_ptr<Abandonment>& AbandonmentScope::current() { return t_abandonment; }

}  // namespace quillora
