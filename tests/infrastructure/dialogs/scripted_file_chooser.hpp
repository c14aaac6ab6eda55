#pragma once
// File dialogs answered by script, recording the options each dialog was shown with. An empty
// script answers as a cancelled dialog; so does a dialog whose options' still_wanted says no (it is
// recorded as not shown). close_open_dialogs is counted.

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
  void close_open_dialogs() override {
    std::lock_guard lock(mutex_);
    ++closes_;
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
  int closes() const {
    std::lock_guard lock(mutex_);
    return closes_;
  }

 private:
  void push(std::optional<FileDialogChoice> answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
  }
  std::optional<FileDialogChoice> answer(bool save, const FileDialogOptions& options) {
    std::lock_guard lock(mutex_);
    if (options.still_wanted && !options.still_wanted()) return std::nullopt;
    shown_.push_back(Shown{save, options});
    if (answers_.empty()) return std::nullopt;
    auto next = std::move(answers_.front());
    answers_.pop_front();
    return next;
  }

  mutable std::mutex mutex_;
  std::deque<std::optional<FileDialogChoice>> answers_;
  std::vector<Shown> shown_;
  int closes_ = 0;
};

}  // namespace quillora::testing
