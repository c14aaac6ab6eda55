/*
 * Plays the person's side of a consent prompt for tests of code that asks for one. request_consent
 * records the text first, then gives a scripted failure, and only then waits on an unanswered
 * prompt, so refused and cancelled prompts are counted too.
 */
#pragma once
// Consent answered by script: availability, and each prompt granted or failed, or left unanswered
// until cancelled, with every prompt's text recorded.

#include <string>
#include <vector>

#include "fakes/fake_port.hpp"
#include "fakes/unanswered_prompts.hpp"
#include "infrastructure/windows_hello/consent_verifier.hpp"

namespace quillora::testing {

class RecordingConsentVerifier final : public ConsentVerifier, public FakePort {
 public:
  Result<bool> check_available() override {
    if (auto error = enter("check_available")) return std::unexpected(*error);
    std::lock_guard lock(mutex_);
    return available;
  }
  Result<void> request_consent(std::string_view message, const ConsentStillWanted& still_wanted = {}) override {
    {
      // The lock covers the recording alone: the wait below can be long, and recorded_prompts
      // needs the same mutex from the test's thread meanwhile.
      std::lock_guard lock(mutex_);
      prompts.emplace_back(message);
    }
    if (auto error = enter("request_consent")) return std::unexpected(*error);
    if (auto refused = unanswered.await_answer(still_wanted)) return std::unexpected(*refused);
    return {};
  }
  void cancel_pending() override {
    (void)enter("cancel_pending");
    unanswered.cancel();
  }

  std::vector<std::string> recorded_prompts() const {
    std::lock_guard lock(mutex_);
    return prompts;
  }

  bool available = true;
  UnansweredPrompts unanswered;

 private:
  std::vector<std::string> prompts;
};

}  // namespace quillora::testing
