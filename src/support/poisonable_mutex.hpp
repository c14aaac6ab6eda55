#pragma once
// A mutex that remembers that a holder gave it up while unwinding from an exception.
//
// A job that throws while it holds the session lock may have left the guarded state half-changed;
// later lockers must see that and refuse to trust the state. The guard marks the mutex poisoned
// when it is destroyed with more exceptions in flight than when it was made. The mark stays until
// the program ends: nothing in this program clears it.
//
// Thread safety: lock() may be called from any thread; a Guard is used by the thread that made it.

#include <atomic>
#include <exception>
#include <mutex>

namespace quillora {

class PoisonableMutex {
 public:
  class Guard {
   public:
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard(Guard&& other) noexcept
        : owner_(other.owner_), exceptions_at_entry_(other.exceptions_at_entry_), poisoned_(other.poisoned_) {
      other.owner_ = nullptr;
    }
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ == nullptr) return;
      if (std::uncaught_exceptions() > exceptions_at_entry_) owner_->poisoned_.store(true);
      owner_->mutex_.unlock();
    }

    // Whether the mutex was already poisoned when this guard took it.
    bool poisoned() const noexcept { return poisoned_; }

   private:
    friend class PoisonableMutex;
    explicit Guard(PoisonableMutex& owner)
        : owner_(&owner), exceptions_at_entry_(std::uncaught_exceptions()), poisoned_(owner.poisoned_.load()) {}
    PoisonableMutex* owner_;
    int exceptions_at_entry_;
    bool poisoned_;
  };

  PoisonableMutex() = default;
  PoisonableMutex(const PoisonableMutex&) = delete;
  PoisonableMutex& operator=(const PoisonableMutex&) = delete;

  // Blocks until the mutex is free; the guard says whether an earlier holder poisoned it.
  [[nodiscard]] Guard lock() {
    mutex_.lock();
    return Guard(*this);
  }

  bool is_poisoned() const noexcept { return poisoned_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

}  // namespace quillora
