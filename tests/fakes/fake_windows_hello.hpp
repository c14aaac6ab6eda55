#pragma once
// Quick unlock in memory: consent answered by script, or left unanswered as by a user who walked
// away, the stored material kept as given.

#include <chrono>
#include <condition_variable>
#include <optional>

#include "application/ports/windows_hello_unlock.hpp"
#include "fakes/fake_port.hpp"

namespace quillora::testing {

class FakeWindowsHelloUnlock final : public WindowsHelloUnlock, public FakePort {
 public:
  Result<WindowsHelloStatus> status() override {
    if (auto error = enter("status")) return std::unexpected(*error);
    std::lock_guard lock(mutex_);
    return WindowsHelloStatus{supported, supported && stored.has_value(), uses > 8};
  }
  Result<void> enable(const Uuid& vault_id, const VaultKeyMaterial& key) override {
    if (auto error = enter("enable")) return std::unexpected(*error);
    if (auto refused = await_answer()) return std::unexpected(*refused);
    std::lock_guard lock(mutex_);
    stored = StoredUnlockMaterial{vault_id, key};
    uses = 0;
    return {};
  }
  Result<void> disable() override {
    if (auto error = enter("disable")) return std::unexpected(*error);
    std::lock_guard lock(mutex_);
    stored.reset();
    return {};
  }
  Result<void> verify_user(std::string_view prompt) override {
    if (auto error = enter("verify_user")) return std::unexpected(*error);
    {
      std::lock_guard lock(mutex_);
      prompts.emplace_back(prompt);
      if (!stored) return std::unexpected(AppError(AppErrorKind::WindowsHelloUnavailable));
      if (uses >= 9) return std::unexpected(AppError(AppErrorKind::MasterPasswordReminderRequired));
    }
    if (auto refused = await_answer()) return std::unexpected(*refused);
    std::lock_guard lock(mutex_);
    ++uses;
    return {};
  }
  Result<StoredUnlockMaterial> load_unlock_material() override {
    if (auto error = enter("load_unlock_material")) return std::unexpected(*error);
    std::lock_guard lock(mutex_);
    if (!stored) return std::unexpected(AppError(AppErrorKind::WindowsHelloUnavailable));
    return *stored;
  }
  Result<void> store_unlock_material(const Uuid& vault_id, const VaultKeyMaterial& key) override {
    if (auto error = enter("store_unlock_material")) return std::unexpected(*error);
    std::lock_guard lock(mutex_);
    if (stored) {
      stored = StoredUnlockMaterial{vault_id, key};
      uses = 0;
    }
    return {};
  }

  void cancel_pending_consent() override {
    (void)enter("cancel_pending_consent");
    std::lock_guard lock(prompt_mutex_);
    ++cancels_;
    prompt_changed_.notify_all();
  }
  bool may_ask_for_consent() override {
    std::lock_guard lock(mutex_);
    return stored.has_value();
  }

  // From now on every prompt (of verify_user and enable) waits for an answer that never comes, until
  // cancel_pending_consent ends it with WindowsHelloFailed.
  void leave_prompts_unanswered() {
    std::lock_guard lock(prompt_mutex_);
    unanswered_ = true;
  }
  // Waits (bounded) until a prompt is left waiting; false when none came.
  bool wait_for_waiting_prompt(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(prompt_mutex_);
    return prompt_changed_.wait_for(lock, limit, [&] { return waiting_ > 0; });
  }

  bool supported = true;
  std::optional<StoredUnlockMaterial> stored;
  int uses = 0;
  std::vector<std::string> prompts;

 private:
  // The refusal of a prompt that was left unanswered and then cancelled; nothing for an answered one.
  std::optional<AppError> await_answer() {
    std::unique_lock lock(prompt_mutex_);
    if (!unanswered_) return std::nullopt;
    const int cancels = cancels_;
    ++waiting_;
    prompt_changed_.notify_all();
    prompt_changed_.wait(lock, [&] { return cancels_ != cancels; });
    --waiting_;
    return AppError(AppErrorKind::WindowsHelloFailed);
  }

  std::mutex prompt_mutex_;
  std::condition_variable prompt_changed_;
  bool unanswered_ = false;
  int cancels_ = 0;
  int waiting_ = 0;
};

}  // namespace quillora::testing
