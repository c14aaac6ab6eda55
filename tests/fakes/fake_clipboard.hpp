#pragma once
// Records what was copied and with which time-to-live.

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

  std::vector<Copy> copies() const {
    std::lock_guard lock(mutex_);
    return copies_;
  }

 private:
  Result<void> record(const std::string& operation, std::string_view text, std::optional<ClipboardTtl> ttl) {
    if (auto error = enter(operation)) return std::unexpected(*error);
    std::lock_guard lock(mutex_);
    copies_.push_back({SecretString(text), ttl});
    return {};
  }
  std::vector<Copy> copies_;
};

}  // namespace quillora::testing
