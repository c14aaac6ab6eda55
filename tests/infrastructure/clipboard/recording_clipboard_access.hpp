#pragma once
// A desktop clipboard in memory: what it holds, whether the program owns it, and every call made,
// with failures and a fatal throw on demand. other_program_copies() stands for another program.

#include <condition_variable>
#include <optional>

#include "fakes/fake_port.hpp"
#include "infrastructure/clipboard/clipboard_access.hpp"

namespace quillora::testing {

class RecordingClipboardAccess final : public ClipboardAccess, public FakePort {
 public:
  bool write(std::string_view text) override {
    if (enter("write")) return false;
    std::lock_guard lock(mutex_);
    content_.emplace(text);
    owned_ = true;
    return true;
  }
  std::optional<SecretString> read_text() override {
    if (enter("read_text")) return std::nullopt;
    std::lock_guard lock(mutex_);
    return content_;
  }
  bool clear_if_owned() override {
    if (enter("clear_if_owned")) return false;
    std::lock_guard lock(mutex_);
    if (!owned_) return false;
    empty_locked();
    return true;
  }
  bool clear() override {
    if (enter("clear")) return false;
    std::lock_guard lock(mutex_);
    empty_locked();
    return true;
  }
  bool clear_if_owned_on_main_thread() override { return clear_if_owned(); }
  void close() override { (void)enter("close"); }

  void other_program_copies(std::optional<std::string_view> text) {
    std::lock_guard lock(mutex_);
    content_.reset();
    if (text) content_.emplace(*text);
    owned_ = false;
  }
  std::optional<std::string> content() const {
    std::lock_guard lock(mutex_);
    if (!content_) return std::nullopt;
    return std::string(content_->view());
  }
  // Waits (bounded) until the clipboard is emptied; false if it never is.
  bool wait_until_cleared(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return cleared_.wait_for(lock, limit, [this] { return !content_.has_value(); });
  }

 private:
  void empty_locked() {
    content_.reset();
    owned_ = false;
    cleared_.notify_all();
  }

  std::optional<SecretString> content_;
  bool owned_ = false;
  std::condition_variable cleared_;
};

}  // namespace quillora::testing
