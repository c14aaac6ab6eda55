// The composition root over a real temporary data folder: it opens nothing and writes nothing, the
// preferences fall back to their defaults with their one warning, and a data folder that cannot be
// made ends it with StorageFailure.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "bootstrap/app_state.hpp"
#include "infrastructure/storage/temp_folder.hpp"
#include "interface/desktop/recording_app_handle.hpp"

namespace quillora {
namespace {

namespace fs = std::filesystem;

// Acts as a machine without Windows Hello. It reports no support, and asking for consent anyway
// fails with the matching error.
class NoConsent final : public ConsentVerifier {
 public:
  Result<bool> check_available() override { return false; }
  Result<void> request_consent(std::string_view, const ConsentStillWanted&) override {
    return std::unexpected(AppError(AppErrorKind::WindowsHelloUnavailable));
  }
  void cancel_pending() override {}  // no prompt ever waits
};

// Protecting and unprotecting fail the same way, but discarding succeeds, since there is never a
// key to remove.
class NoProtector final : public UnlockMaterialProtector {
 public:
  Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t>) override {
    return std::unexpected(AppError(AppErrorKind::WindowsHelloUnavailable));
  }
  Result<SecretBytes> unprotect(std::span<const std::uint8_t>) override {
    return std::unexpected(AppError(AppErrorKind::WindowsHelloUnavailable));
  }
  Result<void> discard_key() override { return {}; }
};

// Each answer is the negative one: nothing is written, read or cleared, so composing the state
// cannot touch the real clipboard.
class NoClipboard final : public ClipboardAccess {
 public:
  bool write(std::string_view) override { return false; }
  std::optional<SecretString> read_text() override { return std::nullopt; }
  bool clear_if_owned() override { return false; }
  bool clear() override { return false; }
  bool clear_if_owned_on_main_thread() override { return false; }
  void close() override {}
};

// An empty choice means a dialog closed without picking a file, which is not an error.
class CancellingChooser final : public FileChooser {
 public:
  std::optional<FileDialogChoice> choose_file_to_open(const FileDialogOptions&) override { return std::nullopt; }
  std::optional<FileDialogChoice> choose_file_to_save(const FileDialogOptions&) override { return std::nullopt; }
  void close_open_dialogs() override {}
};

// Makes a new set on each call, so tests share no doubles. The order must follow the fields of
// DesktopServices.
DesktopServices doubles() {
  return DesktopServices{std::make_shared<NoConsent>(), std::make_shared<NoProtector>(),
                         std::make_shared<NoClipboard>(), std::make_shared<CancellingChooser>()};
}

// The order of directory_iterator is unspecified, so comparing the whole list is sound only for
// folders with at most one entry, as here. The folder must exist, or the iterator throws.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

TEST(AppStateComposition, ComposesOverAnEmptyDataFolderWithoutTouchingIt) {
  testing::TempFolder root;
  // Does not exist yet; new_app_state is expected to make it.
  const fs::path data_dir = root.path() / "com.quillora.desktop";
  testing::RecordingAppHandle app;
  std::ostringstream errors;

  auto state = new_app_state(data_dir, app, doubles(), errors);
  ASSERT_TRUE(state.has_value()) << state.error().describe();
  EXPECT_TRUE(fs::is_directory(data_dir));
  // The folder is made but stays empty: neither a settings file nor a vault is written at start.
  EXPECT_TRUE(names_in(data_dir).empty());
  EXPECT_TRUE(errors.str().empty());

  EXPECT_EQ(state->vault_service->get_vault_status()->state, VaultState::NotInitialized);
  EXPECT_EQ(state->app_settings->get(), AppSettings{});
  // This is the false from NoConsent, seen through the port that was built over it.
  EXPECT_FALSE(state->vault_service->ports().windows_hello->status()->supported);
  const auto generated = state->password_generator->generate({16, true, true, true, true});
  ASSERT_TRUE(generated.has_value());
  EXPECT_EQ(generated->size(), 16u);

  // The ports are the real adapters over this folder: the settings land in it.
  ASSERT_TRUE(state->app_settings->set_theme(AppTheme::Light).has_value());
  // The first change of a setting writes exactly one file, and nothing else has been left beside
  // it.
  EXPECT_EQ(names_in(data_dir), std::vector<std::string>{"app-settings.json"});
}

TEST(AppStateComposition, UnreadablePreferencesGiveTheDefaultsAndOneWarning) {
  testing::TempFolder root;
  const fs::path data_dir = root.path();
  // Well-formed JSON that still cannot be taken as settings. The temporary stream closes at the
  // end of the statement, so the text is on disk before the state is composed.
  std::ofstream(data_dir / "app-settings.json") << "{\"language\": \"fr\"}";
  testing::RecordingAppHandle app;
  std::ostringstream errors;

  auto state = new_app_state(data_dir, app, doubles(), errors);
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->app_settings->get(), AppSettings{});
  // Compares the whole output, so a second warning would fail the test as surely as a missing one.
  EXPECT_EQ(errors.str(), "Quillora could not read app-settings.json; using defaults: app settings could not be read\n");
}

TEST(AppStateComposition, ADataFolderThatCannotBeMadeEndsIt) {
  testing::TempFolder root;
  // A regular file in the path stops the folder from being made whatever rights the test runs
  // with, which permission bits would not do for root.
  std::ofstream(root.path() / "occupied") << "a file where the data folder should be";
  testing::RecordingAppHandle app;
  std::ostringstream errors;

  auto state = new_app_state(root.path() / "occupied" / "com.quillora.desktop", app, doubles(), errors);
  ASSERT_FALSE(state.has_value());
  // The caller gets the general storage error; the text names neither the path nor the system's
  // reason.
  EXPECT_EQ(state.error().code(), "STORAGE_FAILURE");
  EXPECT_EQ(state.error().describe(), "storage operation failed");
}

}  // namespace
}  // namespace quillora
