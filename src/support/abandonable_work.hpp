#pragma once
// Long computations (key derivations) whose caller may stop waiting for them.
//
// A call that an end of the session has answered already must not keep anything waiting for the
// computation it started: not the worker of its lane (the next file dialog queues behind it), not
// the way out (which joins every worker). A key derivation cannot be stopped midway, so under an
// Abandonment it runs on a thread of its own while its caller waits; once the abandonment comes,
// the caller goes on at once without the result, and the computation runs to its end alone,
// destroying (wiping) there what it owns and what it made. The process may end while it runs:
// nothing it makes is used any more.
//
// Which abandonment a thread's computations go by is set for a stretch of its work
// (AbandonmentScope), so the layers between the caller and the computation pass nothing. Without
// one, a computation runs on its caller's thread and is waited for to its end.
//
// Thread safety: abandon() and abandoned() from any thread, any number of times; a scope belongs to
// the thread that made it.

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "support/vector_registers.hpp"

namespace quillora {

class Abandonment {
 public:
  // From now on nobody waits for the computations under this abandonment: a caller waiting for one
  // goes on at once, and one not yet begun is not begun.
  void abandon();
  bool abandoned() const;

 private:
  template <class T>
  friend std::optional<T> run_unless_abandoned(std::move_only_function<std::optional<T>(const Abandonment&)> work);

  mutable std::mutex mutex_;
  std::condition_variable changed_;  // abandoned, or a computation under it ended
  bool abandoned_ = false;
};

// Makes `abandonment` (null for none) the one that the computations of this thread go by while the
// scope lives; the one before it comes back after.
class AbandonmentScope {
 public:
  explicit AbandonmentScope(std::shared_ptr<Abandonment> abandonment);
  ~AbandonmentScope();
  AbandonmentScope(const AbandonmentScope&) = delete;
  AbandonmentScope& operator=(const AbandonmentScope&) = delete;

  // The abandonment the computations of this thread go by now, or null.
  static const std::shared_ptr<Abandonment>& current();

 private:
  std::shared_ptr<Abandonment> outer_;
};

// Gives what `work` gives, unless the abandonment of this thread comes first: then gives nothing at
// once, and `work` runs on to its end on a thread of its own, where it is destroyed with everything
// it owns and what it gave. So `work` must own all it uses (copies of its inputs, wiped as they
// go), and must not begin anything once the abandonment it is handed says so. Without an
// abandonment, or when no thread can be started, `work` runs on this thread.
template <class T>
std::optional<T> run_unless_abandoned(std::move_only_function<std::optional<T>(const Abandonment&)> work) {
  const std::shared_ptr<Abandonment> abandonment = AbandonmentScope::current();
  if (!abandonment) {
    const Abandonment never;
    return work(never);
  }
  if (abandonment->abandoned()) return std::nullopt;
  // Shared by the caller and the computation's thread; whichever lets go last destroys what is left.
  struct Handoff {
    std::move_only_function<std::optional<T>(const Abandonment&)> work;
    std::optional<T> result;  // under the abandonment's mutex
    bool done = false;        // likewise
  };
  auto handoff = std::make_shared<Handoff>();
  handoff->work = std::move(work);
  try {
    std::thread([handoff, abandonment]() noexcept {
      std::optional<T> result;
      try {
        result = handoff->work(*abandonment);
      } catch (...) {
        // As a computation that gave nothing: the caller, if it still waits, answers its failure.
      }
      handoff->work = nullptr;
      // The password it derived a key from passed through this thread's registers, and the thread
      // lives on a moment after its caller has the key.
      clear_vector_registers();
      {
        std::lock_guard lock(abandonment->mutex_);
        handoff->result = std::move(result);
        handoff->done = true;
      }
      abandonment->changed_.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return handoff->work(*abandonment);
  }
  std::unique_lock lock(abandonment->mutex_);
  abandonment->changed_.wait(lock, [&] { return handoff->done || abandonment->abandoned_; });
  if (!handoff->done) return std::nullopt;
  return std::move(handoff->result);
}

}  // namespace quillora
