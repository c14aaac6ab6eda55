#pragma once
// The shared machinery of the port fakes: a call log, a failure to answer per operation, a fatal
// throw per operation (a job that dies), and a hook that runs at the start of an operation.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "domain/app_error.hpp"

namespace quillora::testing {

class FakePort {
 public:
  // Every call of `operation` answers `error` until cleared.
  void fail(const std::string& operation, AppError error) {
    std::lock_guard lock(mutex_);
    failures_.insert_or_assign(operation, std::move(error));
  }
  void clear_failure(const std::string& operation) {
    std::lock_guard lock(mutex_);
    failures_.erase(operation);
  }
  // The next call of `operation` throws, like a job ending fatally.
  void throw_once(const std::string& operation) {
    std::lock_guard lock(mutex_);
    throws_[operation] = true;
  }
  // Runs at the start of every call of `operation`, outside the fake's own lock.
  void on_call(const std::string& operation, std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    hooks_[operation] = std::move(hook);
  }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  int count(const std::string& operation) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& c : calls_) n += c == operation;
    return n;
  }
  void clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

 protected:
  // Logs the call, runs its hook, throws when scripted to, and gives the scripted failure if any.
  std::optional<AppError> enter(const std::string& operation) {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(operation);
      if (auto it = hooks_.find(operation); it != hooks_.end()) hook = it->second;
      if (auto it = throws_.find(operation); it != throws_.end() && it->second) {
        it->second = false;
        throw std::runtime_error("scripted fatal failure in " + operation);
      }
    }
    if (hook) hook();
    std::lock_guard lock(mutex_);
    if (auto it = failures_.find(operation); it != failures_.end()) return it->second;
    return std::nullopt;
  }

  mutable std::mutex mutex_;

 private:
  std::vector<std::string> calls_;
  std::map<std::string, AppError> failures_;
  std::map<std::string, bool> throws_;
  std::map<std::string, std::function<void()>> hooks_;
};

}  // namespace quillora::testing
