#pragma once
// A ReplySink that records every answer, for tests of code that answers calls. Every call is awaited
// until stop_awaiting names it, as when its page has gone.

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/command_handler.hpp"

namespace quillora::testing {

class RecordingReplySink final : public ReplySink {
 public:
  struct Answer {
    std::uint64_t call_id;
    CommandOutcome outcome;
    std::string json;
  };

  void deliver(std::uint64_t call_id, CommandOutcome outcome, SecretString json) override {
    std::lock_guard lock(mutex_);
    answers_.push_back({call_id, outcome, std::string(json.view())});
  }

  std::vector<Answer> answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
  }

  bool awaits(std::uint64_t call_id) const override {
    std::lock_guard lock(mutex_);
    return !gone_.contains(call_id);
  }
  void stop_awaiting(std::uint64_t call_id) {
    std::lock_guard lock(mutex_);
    gone_.insert(call_id);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Answer> answers_;
  std::set<std::uint64_t> gone_;
};

}  // namespace quillora::testing
