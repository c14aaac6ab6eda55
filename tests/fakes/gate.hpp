#pragma once
// A gate on one operation of a port fake, for tests that need a use case held at a known step.

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <utility>

#include "fakes/fake_port.hpp"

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

}  // namespace quillora::testing
