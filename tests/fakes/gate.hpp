#pragma once
// A gate on one operation of a port fake, for tests that need a use case held at a known step.

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "fakes/fake_port.hpp"
#include "support/abandonable_work.hpp"

namespace quillora::testing {

// Holds every call of one fake operation until opened (or for ten seconds at most, so that a fault
// fails a test rather than hanging it), and tells when the first call is being held.
class Gate {
 public:
  Gate(FakePort& port, const std::string& operation) {
    port.on_call(operation, [this] {
      {
        std::lock_guard lock(mutex_);
        if (!held_) reached_.set_value();
        held_ = true;
      }
      (void)opened_.wait_for(std::chrono::seconds(10));
    });
  }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  ~Gate() { open(); }

  bool reached() { return reached_future_.wait_for(std::chrono::seconds(5)) == std::future_status::ready; }
  void open() {
    if (!std::exchange(open_, true)) opener_.set_value();
  }

 private:
  std::mutex mutex_;
  bool held_ = false;
  std::promise<void> reached_;
  std::future<void> reached_future_ = reached_.get_future();
  std::promise<void> opener_;
  std::shared_future<void> opened_ = opener_.get_future().share();
  bool open_ = false;
};

// As Gate, for an operation that derives a key: each call is held as a derivation that runs on, the
// way the real one runs (run_unless_abandoned), so that an abandonment lets the call go on while the
// derivation is still held. A derivation abandoned before it began is not held, and not counted.
class DerivationGate {
 public:
  DerivationGate(FakePort& port, const std::string& operation) {
    port.on_call(operation, [state = state_] {
      (void)run_unless_abandoned<bool>([state](const Abandonment& abandonment) -> std::optional<bool> {
        if (abandonment.abandoned()) return std::nullopt;
        state->hold();
        return true;
      });
    });
  }
  DerivationGate(const DerivationGate&) = delete;
  DerivationGate& operator=(const DerivationGate&) = delete;
  ~DerivationGate() { open(); }

  // Whether a derivation has begun, within five seconds.
  bool reached() { return state_->reached(); }
  // Whether no derivation has begun so far.
  bool none_begun() { return !state_->begun(); }
  // Ends every derivation held, now and later.
  void open() { state_->open(); }

 private:
  // Outlives the gate for as long as a derivation left behind still holds it.
  struct Held {
    void hold() {
      {
        std::lock_guard lock(mutex);
        if (!begun_) reached_.set_value();
        begun_ = true;
      }
      (void)opened_.wait_for(std::chrono::seconds(10));
    }
    bool reached() { return reached_future_.wait_for(std::chrono::seconds(5)) == std::future_status::ready; }
    bool begun() {
      std::lock_guard lock(mutex);
      return begun_;
    }
    void open() {
      std::lock_guard lock(mutex);
      if (!std::exchange(open_, true)) opener_.set_value();
    }

    std::mutex mutex;
    bool begun_ = false;
    bool open_ = false;
    std::promise<void> reached_;
    std::future<void> reached_future_ = reached_.get_future();
    std::promise<void> opener_;
    std::shared_future<void> opened_ = opener_.get_future().share();
  };
  std::shared_ptr<Held> state_ = std::make_shared<Held>();
};

}  // namespace quillora::testing
