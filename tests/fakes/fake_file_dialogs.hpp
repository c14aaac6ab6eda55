#pragma once
// File dialogs answered by script: the next save gives a path or a cancel; the next pick gives a
// file or a cancel. Saved files are kept in memory. Dialogs may be left open (leave_open) until
// close_open_dialogs; a dialog that is no longer wanted as it would be shown, or as the export would
// be written, answers as cancelled and writes nothing, as the desktop's dialogs do.

#include <deque>
#include <map>

#include "application/ports/transfer_file_dialogs.hpp"
#include "fakes/fake_port.hpp"
#include "fakes/unanswered_prompts.hpp"

namespace quillora::testing {

class FakeTransferFileDialogs final : public TransferFileDialogs, public FakePort {
 public:
  Result<std::optional<std::string>> save_export_file(std::string_view suggested_name,
                                                      const std::vector<std::uint8_t>& bytes,
                                                      const DialogStillWanted& still_wanted = {}) override {
    if (auto error = enter("save_export_file")) return std::unexpected(*error);
    if (open_dialogs.await_answer(still_wanted)) return std::optional<std::string>();  // closed, or never shown
    std::lock_guard lock(mutex_);
    suggested_names.emplace_back(suggested_name);
    if (save_answers.empty() || !save_answers.front()) {
      if (!save_answers.empty()) save_answers.pop_front();
      return std::optional<std::string>();
    }
    std::string path = *save_answers.front();
    save_answers.pop_front();
    if (still_wanted && !still_wanted()) return std::optional<std::string>();
    saved_files[path] = bytes;
    return std::optional<std::string>(path);
  }

  Result<std::optional<SelectedImportFile>> pick_import_file(const DialogStillWanted& still_wanted = {}) override {
    if (auto error = enter("pick_import_file")) return std::unexpected(*error);
    if (open_dialogs.await_answer(still_wanted)) return std::optional<SelectedImportFile>();
    std::lock_guard lock(mutex_);
    if (pick_answers.empty()) return std::optional<SelectedImportFile>();
    auto answer = std::move(pick_answers.front());
    pick_answers.pop_front();
    return answer;
  }

  void close_open_dialogs() override {
    (void)enter("close_open_dialogs");
    open_dialogs.cancel();
  }

  // A null entry cancels.
  std::deque<std::optional<std::string>> save_answers;
  std::deque<std::optional<SelectedImportFile>> pick_answers;
  std::vector<std::string> suggested_names;
  std::map<std::string, std::vector<std::uint8_t>> saved_files;
  // leave_unanswered(): every dialog from now on stays open until close_open_dialogs.
  UnansweredPrompts open_dialogs;
};

}  // namespace quillora::testing
