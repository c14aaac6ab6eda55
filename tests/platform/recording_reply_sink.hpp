#pragma once
// A ReplySink that records every answer, for tests of code that answers calls.

#include <cstdint>
#include <mutex>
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

 private:
  mutable std::mutex mutex_;
  std::vector<Answer> answers_;
};

}  // namespace quillora::testing
