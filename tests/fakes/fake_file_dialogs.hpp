#pragma once
// File dialogs answered by script: the next save gives a path or a cancel; the next pick gives a
// file or a cancel. Saved files are kept in memory.

#include <deque>
#include <map>

#include "application/ports/transfer_file_dialogs.hpp"
#include "fakes/fake_port.hpp"

namespace quillora::testing {

class FakeTransferFileDialogs final : public TransferFileDialogs, public FakePort {
 public:
  Result<std::optional<std::string>> save_export_file(std::string_view suggested_name,
                                                      const std::vector<std::uint8_t>& bytes) override {
    if (auto error = enter("save_export_file")) return std::unexpected(*error);
    std::lock_guard lock(mutex_);
    suggested_names.emplace_back(suggested_name);
    if (save_answers.empty() || !save_answers.front()) {
      if (!save_answers.empty()) save_answers.pop_front();
      return std::optional<std::string>();
    }
    std::string path = *save_answers.front();
    save_answers.pop_front();
    saved_files[path] = bytes;
    return std::optional<std::string>(path);
  }

  Result<std::optional<SelectedImportFile>> pick_import_file() override {
    if (auto error = enter("pick_import_file")) return std::unexpected(*error);
    std::lock_guard lock(mutex_);
    if (pick_answers.empty()) return std::optional<SelectedImportFile>();
    auto answer = std::move(pick_answers.front());
    pick_answers.pop_front();
    return answer;
  }

  // A null entry cancels.
  std::deque<std::optional<std::string>> save_answers;
  std::deque<std::optional<SelectedImportFile>> pick_answers;
  std::vector<std::string> suggested_names;
  std::map<std::string, std::vector<std::uint8_t>> saved_files;
};

}  // namespace quillora::testing
