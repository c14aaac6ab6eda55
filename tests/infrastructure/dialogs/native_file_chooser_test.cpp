// The native dialogs on a private X display: shown on the GTK thread with their title, answered by
// keys typed as a user would, and given up when the application ends while one is open.
#include "infrastructure/dialogs/native_file_chooser.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

#include "infrastructure/main_thread/gtk_display_session.hpp"
#include "infrastructure/storage/temp_folder.hpp"

namespace quillora {
namespace {

using namespace std::chrono_literals;
using testing::GtkDisplaySession;
using testing::GtkTestApp;
using testing::TempFolder;
using testing::write_file;

FileDialogOptions options_titled(const std::string& title) {
  FileDialogOptions options;
  options.title = title;
  options.filter_name = "Quillora";
  options.filter_extension = "qz";
  return options;
}

// The X window of the dialog with this title shown now; empty when none is.
std::string shown_window(const std::string& title) {
  FILE* pipe = ::popen(("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null").c_str(), "r");
  char buffer[64] = {};
  const bool found = pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr;
  if (pipe != nullptr) ::pclose(pipe);
  return found ? std::string(buffer, std::strcspn(buffer, "\n")) : std::string();
}

// The X window of the dialog with this title, once it is shown; empty when it never is.
std::string wait_for_window(const std::string& title) {
  for (int i = 0; i < 200; ++i) {
    if (std::string window = shown_window(title); !window.empty()) return window;
    std::this_thread::sleep_for(50ms);
  }
  return {};
}

void type_into(const std::string& window, const std::string& keys) {
  std::system(("xdotool windowfocus --sync " + window + " " + keys + " >/dev/null 2>&1").c_str());
}

// Types each group of keys into the dialog, with a pause after each (the location entry completes
// what was typed), until it answers: a dialog still being built may miss the first keys. False
// when it never answers.
template <class Answer>
bool answer_dialog(const std::string& window, const std::vector<std::string>& keys, std::future<Answer>& answer) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    for (const auto& group : keys) {
      std::this_thread::sleep_for(400ms);
      type_into(window, group);
    }
    if (answer.wait_for(3s) == std::future_status::ready) return true;
  }
  return false;
}

class NativeFileChooserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    session_ = GtkDisplaySession::get(why);
    ASSERT_NE(session_, nullptr) << why;
    app_.emplace(*session_);
    chooser_.emplace(*app_);
  }

  GtkDisplaySession* session_ = nullptr;
  std::optional<GtkTestApp> app_;
  std::optional<NativeFileChooser> chooser_;
};

TEST_F(NativeFileChooserTest, AnswersThePathTheUserTypesOrNothingWhenTheyCancel) {
  TempFolder folder;
  write_file(folder / "chosen.qz", "sealed");
  auto opened = std::async(std::launch::async, [&] {
    return chooser_->choose_file_to_open(options_titled("Importar credenciales de Quillora"));
  });
  const std::string window = wait_for_window("Importar credenciales de Quillora");
  if (window.empty()) app_->stop();
  ASSERT_FALSE(window.empty());
  const bool answered =
      answer_dialog(window, {"key ctrl+l", "key ctrl+a", "type --delay 5 '" + (folder / "chosen.qz").string() + "'", "key Return"}, opened);
  if (!answered) app_->stop();  // so the waiting call gives up instead of keeping the test
  ASSERT_TRUE(answered);
  const auto choice = opened.get();
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->local_path, folder / "chosen.qz");

  auto saved = std::async(std::launch::async, [&] {
    auto options = options_titled("Exportar credenciales de Quillora");
    options.suggested_name = "quillora-credentials.qz";
    return chooser_->choose_file_to_save(options);
  });
  const std::string save_window = wait_for_window("Exportar credenciales de Quillora");
  if (save_window.empty()) app_->stop();
  ASSERT_FALSE(save_window.empty());
  const bool cancelled = answer_dialog(save_window, {"key Escape"}, saved);
  if (!cancelled) app_->stop();
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(saved.get(), std::nullopt);
}

// As at a lock: the open dialog goes from the screen and its call answers as a cancel; one no longer
// wanted as it would be shown never shows.
TEST_F(NativeFileChooserTest, ClosedDialogsLeaveTheScreenAndAnswerAsCancelled) {
  auto saved = std::async(std::launch::async, [&] { return chooser_->choose_file_to_save(options_titled("Closed by a lock")); });
  const std::string window = wait_for_window("Closed by a lock");
  if (window.empty()) app_->stop();
  ASSERT_FALSE(window.empty());
  chooser_->close_open_dialogs();
  const bool answered = saved.wait_for(5s) == std::future_status::ready;
  if (!answered) app_->stop();
  ASSERT_TRUE(answered);
  EXPECT_EQ(saved.get(), std::nullopt);
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = shown_window("Closed by a lock").empty();
    if (!gone) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(gone) << "the dialog is still on the screen";

  auto options = options_titled("Never shown");
  options.still_wanted = [] { return false; };
  EXPECT_EQ(chooser_->choose_file_to_open(options), std::nullopt);
}

TEST_F(NativeFileChooserTest, AnOpenDialogIsGivenUpWhenTheApplicationEnds) {
  auto opened = std::async(std::launch::async, [&] { return chooser_->choose_file_to_open(options_titled("Left open")); });
  EXPECT_FALSE(wait_for_window("Left open").empty());
  app_->stop();
  ASSERT_EQ(opened.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(opened.get(), std::nullopt);
}

}  // namespace
}  // namespace quillora
