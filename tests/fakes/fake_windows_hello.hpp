/*
 * Keeps one optional vault key and a count of consents in memory. Enabling fills the slot and
 * zeroes the count, and a verification that is answered adds one. Loading the material does not
 * check that a consent came first, so the caller must ask before it loads. Where both locks are
 * needed, state_lock_ is taken before mutex_, and mutex_ is not held while a prompt waits.
 */
#pragma once
// Quick unlock in memory: consent answered by script, or left unanswered as by a user who walked
// away, the stored material kept as given. As the desktop's port does, every operation but status,
// may_ask_for_consent and cancel_pending_consent holds the port's own state lock, also while a
// prompt waits.

#include <optional>

#include "application/ports/windows_hello_unlock.hpp"
#include "fakes/fake_port.hpp"
#include "fakes/unanswered_prompts.hpp"

namespace quillora::testing {

class FakeWindowsHelloUnlock final : public WindowsHelloUnlock, public FakePort {
 public:
  Result<WindowsHelloStatus> status() override {
    if (auto error = enter("status")) return std::unexpected(*error);
    std::lock_guard lock(mutex_);
    return WindowsHelloStatus{supported, supported && stored.has_value(), uses > 8};
  }
  Result<void> enable(const Uuid& vault_id, const VaultKeyMaterial& key,
                      const ConsentStillWanted& still_wanted = {}) override {
    if (auto error = enter("enable")) return std::unexpected(*error);
    std::lock_guard state(state_lock_);
    // A refusal returns here, before the stored material or the count changes.
    if (auto refused = unanswered.await_answer(still_wanted)) return std::unexpected(*refused);
    std::lock_guard lock(mutex_);
    stored = StoredUnlockMaterial{vault_id, key};
    uses = 0;
    return {};
  }
  Result<void> disable() override {
    if (auto error = enter("disable")) return std::unexpected(*error);
    std::lock_guard state(state_lock_);
    std::lock_guard lock(mutex_);
    stored.reset();
    return {};
  }
  Result<void> verify_user(std::string_view prompt, const ConsentStillWanted& still_wanted = {}) override {
    if (auto error = enter("verify_user")) return std::unexpected(*error);
    std::lock_guard state(state_lock_);
    {
      std::lock_guard lock(mutex_);
      // Recorded ahead of the checks, so a call refused by them still leaves its prompt in the
      // list.
      prompts.emplace_back(prompt);
      if (!stored) return std::unexpected(AppError(AppErrorKind::WindowsHelloUnavailable));
      // The ninth consent takes uses from 8 to 9 and succeeds; the tenth call stops here without
      // waiting for an answer.
      if (uses >= 9) return std::unexpected(AppError(AppErrorKind::MasterPasswordReminderRequired));
    }
    if (auto refused = unanswered.await_answer(still_wanted)) return std::unexpected(*refused);
    std::lock_guard lock(mutex_);
    ++uses;
    return {};
  }
  Result<StoredUnlockMaterial> load_unlock_material() override {
    if (auto error = enter("load_unlock_material")) return std::unexpected(*error);
    std::lock_guard state(state_lock_);
    std::lock_guard lock(mutex_);
    if (!stored) return std::unexpected(AppError(AppErrorKind::WindowsHelloUnavailable));
    return *stored;
  }
  Result<void> store_unlock_material(const Uuid& vault_id, const VaultKeyMaterial& key) override {
    if (auto error = enter("store_unlock_material")) return std::unexpected(*error);
    std::lock_guard state(state_lock_);
    std::lock_guard lock(mutex_);
    // With an empty slot this succeeds and stores nothing, so a new key cannot turn quick unlock
    // on by itself.
    if (stored) {
      stored = StoredUnlockMaterial{vault_id, key};
      uses = 0;
    }
    return {};
  }

  void cancel_pending_consent() override {
    (void)enter("cancel_pending_consent");
    // Must not take state_lock_: the waiting call holds it, so the cancellation would block behind
    // the very prompt it is to end.
    unanswered.cancel();
  }
  bool may_ask_for_consent() override {
    std::lock_guard lock(mutex_);
    return stored.has_value();
  }

  bool supported = true;
  std::optional<StoredUnlockMaterial> stored;
  int uses = 0;
  std::vector<std::string> prompts;
  UnansweredPrompts unanswered;

 private:
  std::mutex state_lock_;
};

}  // namespace quillora::testing
