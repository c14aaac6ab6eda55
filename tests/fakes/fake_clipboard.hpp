#pragma once
// Records what was copied and with which time-to-live, and which timed copy is still pending: the
// newest, until a later copy supersedes it or clear_pending_copy clears it.

#include <optional>
#include <string>
#include <vector>

#include "application/ports/secret_clipboard.hpp"
#include "fakes/fake_port.hpp"

namespace quillora::testing {

class FakeSecretClipboard final : public SecretClipboard, public FakePort {
 public:
  struct Copy {
    SecretString text;
    std::optional<ClipboardTtl> ttl;
  };

  Result<void> copy(std::string_view text) override { return record("copy", text, std::nullopt); }
  Result<void> copy_with_ttl(std::string_view text, ClipboardTtl ttl) override {
    return record("copy_with_ttl", text, ttl);
  }
  void clear_pending_copy() override {
    (void)enter("clear_pending_copy");
    std::lock_guard lock(mutex_);
    pending_ = false;
  }

  std::vector<Copy> copies() const {
    std::lock_guard lock(mutex_);
    return copies_;
  }
  // The text of the pending timed copy; nothing when none is pending.
  std::optional<std::string> pending() const {
    std::lock_guard lock(mutex_);
    if (!pending_) return std::nullopt;
    return std::string(copies_.back().text.view());
  }

 private:
  Result<void> record(const std::string& operation, std::string_view text, std::optional<ClipboardTtl> ttl) {
    if (auto error = enter(operation)) return std::unexpected(*error);
    std::lock_guard lock(mutex_);
    copies_.push_back({SecretString(text), ttl});
    pending_ = ttl.has_value();
    return {};
  }
  std::vector<Copy> copies_;
  bool pending_ = false;
};

}  // namespace quillora::testing
