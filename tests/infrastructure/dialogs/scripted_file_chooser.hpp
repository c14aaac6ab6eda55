#pragma once
// File dialogs answered by script, recording the options each dialog was shown with. An empty
// script answers as a cancelled dialog.

#include <deque>
#include <mutex>
#include <vector>

#include "infrastructure/dialogs/file_chooser.hpp"

namespace quillora::testing {

class ScriptedFileChooser final : public FileChooser {
 public:
  struct Shown {
    bool save = false;
    FileDialogOptions options;
  };

  std::optional<FileDialogChoice> choose_file_to_open(const FileDialogOptions& options) override {
    return answer(false, options);
  }
  std::optional<FileDialogChoice> choose_file_to_save(const FileDialogOptions& options) override {
    return answer(true, options);
  }

  // The next dialog answers this path; answer_remote() a location that is no local file;
  // answer_cancel() a cancelled dialog.
  void answer_path(std::filesystem::path path) { push(FileDialogChoice{std::move(path)}); }
  void answer_remote() { push(FileDialogChoice{std::nullopt}); }
  void answer_cancel() { push(std::nullopt); }

  std::vector<Shown> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  void push(std::optional<FileDialogChoice> answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
  }
  std::optional<FileDialogChoice> answer(bool save, const FileDialogOptions& options) {
    std::lock_guard lock(mutex_);
    shown_.push_back(Shown{save, options});
    if (answers_.empty()) return std::nullopt;
    auto next = std::move(answers_.front());
    answers_.pop_front();
    return next;
  }

  mutable std::mutex mutex_;
  std::deque<std::optional<FileDialogChoice>> answers_;
  std::vector<Shown> shown_;
};

}  // namespace quillora::testing
