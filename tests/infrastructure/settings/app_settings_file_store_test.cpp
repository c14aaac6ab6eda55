/*
 * Checks how the language and theme preferences are turned to and from JSON, and how they are kept
 * on disk. The first tests call the reading and writing functions on plain text. The fixture's
 * tests then run a store on real files under a temporary folder, comparing the returned settings,
 * the error stream and what the folder holds afterwards. The last test puts the preferences
 * service on top of such a store, so that a refused write can be followed from the disk up to the
 * value held in memory.
 */
#include "infrastructure/settings/app_settings_file_store.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "application/use_cases/app_settings_service.hpp"
#include "infrastructure/storage/temp_folder.hpp"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::names_in;
using testing::read_text;
using testing::TempFolder;
using testing::write_file;

// Compared with the whole error stream, so a second report or extra text fails the test as surely
// as a missing line.
constexpr std::string_view kErrorLine =
    "Quillora could not read app-settings.json; using defaults: app settings could not be read\n";

TEST(AppSettingsFile, ReadsTheStrictForms) {
  struct Case {
    std::string_view text;
    std::optional<AppSettings> settings;
  };
  const AppSettings defaults;
  // A key left out takes its default: a lone light theme gives Es and Light. An array is read by
  // position, language then theme, so ["en"] leaves the theme Dark. Unknown keys are skipped, but
  // one bad value refuses the whole text: "en" with "blue" gives nothing, not English with the
  // default theme.
  const Case cases[] = {
      {"{\n  \"language\": \"en\",\n  \"theme\": \"system\"\n}", AppSettings{AppLanguage::En, AppTheme::System}},
      {"{}", defaults},
      {"{\"theme\":\"light\"}", AppSettings{AppLanguage::Es, AppTheme::Light}},
      {" {\t\"extra\" : {\"a\":[1,2]} ,\r\n\"language\" : \"en\" } ", AppSettings{AppLanguage::En, AppTheme::Dark}},
      {"[\"en\"]", AppSettings{AppLanguage::En, AppTheme::Dark}},
      {"[]", defaults},
      {"[\"en\",\"light\"]", AppSettings{AppLanguage::En, AppTheme::Light}},
      {"{\"language\":{\"en\":null},\"theme\":{\"system\":null}}", AppSettings{AppLanguage::En, AppTheme::System}},
      {"{\"language\":\"EN\"}", std::nullopt},
      {"{\"theme\":\"Dark\"}", std::nullopt},
      {"{\"theme\":\"light\",\"theme\":\"light\"}", std::nullopt},
      {"{\"language\":\"en\"} x", std::nullopt},
      {"{\"language\":null}", std::nullopt},
      {"{\"theme\":1}", std::nullopt},
      {"{\"language\":\"en\",\"theme\":\"blue\"}", std::nullopt},
      {"[\"en\",\"light\",\"x\"]", std::nullopt},
      {"", std::nullopt},
      {"\"en\"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_app_settings(bytes_of(c.text)), c.settings) << c.text;
  }
}

TEST(AppSettingsFile, WritesThePrettyForm) {
  EXPECT_EQ(write_app_settings(AppSettings{}), "{\n  \"language\": \"es\",\n  \"theme\": \"dark\"\n}");
  // The sizes differ only by the theme's name: "dark" gives 41 bytes, "light" one more, "system"
  // two more. There is no newline at the end. The file tests below rely on these counts.
  EXPECT_EQ(write_app_settings(AppSettings{}).size(), 41u);
  EXPECT_EQ(write_app_settings(AppSettings{AppLanguage::En, AppTheme::Light}).size(), 42u);
  EXPECT_EQ(write_app_settings(AppSettings{AppLanguage::En, AppTheme::System}).size(), 43u);
}

// Each call of store() makes a new store, so a load after a save has to get its values from the
// disk. All the stores of one test share the error stream, which therefore gathers every report.
class AppSettingsFileStoreTest : public ::testing::Test {
 protected:
  // The data folder is not made here: tests that need a file beforehand create it, and the others
  // show whether the store does.
  fs::path file() const { return root / "data" / "app-settings.json"; }
  AppSettingsFileStore store() { return AppSettingsFileStore(file(), errors); }

  TempFolder root;
  std::ostringstream errors;
};

TEST_F(AppSettingsFileStoreTest, AMissingFileGivesTheDefaultsSilentlyAndCreatesNothing) {
  EXPECT_EQ(store().load(), AppSettings{});
  EXPECT_EQ(errors.str(), "");
  EXPECT_FALSE(fs::exists(root / "data"));
}

TEST_F(AppSettingsFileStoreTest, AFolderOfThatNameGivesTheDefaultsSilentlyAndCannotBeSaved) {
  // Makes a folder at the settings file's own path.
  fs::create_directories(file());
  EXPECT_EQ(store().load(), AppSettings{});
  EXPECT_EQ(errors.str(), "");
  auto saved = store().save(AppSettings{});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().kind(), AppErrorKind::AppSettingsWriteFailure);
  // The failed save must leave nothing beside the folder that blocked it.
  EXPECT_EQ(names_in(root / "data"), std::vector<std::string>{"app-settings.json"});
}

TEST_F(AppSettingsFileStoreTest, AnInvalidFileGivesTheDefaultsWithOneLineAndStaysUnchanged) {
  fs::create_directories(root / "data");
  write_file(file(), "{\"language\":\"EN\"}");
  EXPECT_EQ(store().load(), AppSettings{});
  EXPECT_EQ(errors.str(), kErrorLine);
  EXPECT_EQ(read_text(file()), "{\"language\":\"EN\"}");
}

TEST_F(AppSettingsFileStoreTest, AnUnreadableFileGivesTheDefaultsWithOneLine) {
  fs::create_directories(root / "data");
  write_file(file(), "{\"language\":\"en\"}");
  ::chmod(file().c_str(), 0);
  testing::ReadOnlyFolder read_only(root / "data");
  // Mode 0 does not stop a privileged user, so a real open decides whether the test can mean
  // anything.
  if (const int fd = ::open(file().c_str(), O_RDONLY); fd >= 0) {
    ::close(fd);
    GTEST_SKIP() << "cannot make a file unreadable here";
  }
  EXPECT_EQ(store().load(), AppSettings{});
  EXPECT_EQ(errors.str(), kErrorLine);
}

TEST_F(AppSettingsFileStoreTest, SavesAndLoadsBack) {
  ASSERT_TRUE(store().save(AppSettings{AppLanguage::En, AppTheme::System}).has_value());
  EXPECT_EQ(read_text(file()), "{\n  \"language\": \"en\",\n  \"theme\": \"system\"\n}");
  EXPECT_EQ(fs::file_size(file()), 43u);
  EXPECT_EQ(testing::mode_of(file()), 0600u);
  EXPECT_EQ(testing::mode_of(root / "data"), 0700u);
  EXPECT_EQ(store().load(), (AppSettings{AppLanguage::En, AppTheme::System}));

  // The shorter text replaces a longer one: 41 bytes rather than 43 shows that no tail of the old
  // content remains.
  ASSERT_TRUE(store().save(AppSettings{}).has_value());
  EXPECT_EQ(fs::file_size(file()), 41u);
  EXPECT_EQ(names_in(root / "data"), std::vector<std::string>{"app-settings.json"});
  EXPECT_EQ(errors.str(), "");
}

TEST_F(AppSettingsFileStoreTest, AFailedSaveKeepsTheOldFileAndLeavesNoTemporaryFile) {
  // Saved while the folder is still writable, since this is the content that must survive.
  ASSERT_TRUE(store().save(AppSettings{AppLanguage::En, AppTheme::Light}).has_value());
  testing::ReadOnlyFolder read_only(root / "data");
  if (!read_only.effective()) GTEST_SKIP() << "cannot make a folder read-only here";
  auto saved = store().save(AppSettings{AppLanguage::Es, AppTheme::System});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().code(), "APP_SETTINGS_WRITE_FAILURE");
  EXPECT_EQ(read_text(file()), "{\n  \"language\": \"en\",\n  \"theme\": \"light\"\n}");
  EXPECT_EQ(names_in(root / "data"), std::vector<std::string>{"app-settings.json"});
}

TEST_F(AppSettingsFileStoreTest, APathWithoutFolderCannotBeSaved) {
  AppSettingsFileStore bare("app-settings.json", errors);
  EXPECT_EQ(bare.save(AppSettings{}).error().kind(), AppErrorKind::AppSettingsWriteFailure);
}

TEST_F(AppSettingsFileStoreTest, ThePreferencesServiceOnTheRealFile) {
  auto file_store = std::make_shared<AppSettingsFileStore>(file(), errors);
  // No file exists yet, so the service starts from the defaults, Spanish and dark.
  AppSettingsService service(file_store, file_store->load());
  // The value already held writes nothing, not even a first file.
  EXPECT_EQ(service.set_theme(AppTheme::Dark), AppSettings{});
  EXPECT_FALSE(fs::exists(file()));

  ASSERT_TRUE(service.set_language(AppLanguage::En).has_value());
  ASSERT_TRUE(service.set_theme(AppTheme::System).has_value());
  EXPECT_EQ(fs::file_size(file()), 43u);

  testing::ReadOnlyFolder read_only(root / "data");
  if (!read_only.effective()) GTEST_SKIP() << "cannot make a folder read-only here";
  auto failed = service.set_theme(AppTheme::Light);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code(), "APP_SETTINGS_WRITE_FAILURE");
  // After the refused write the service still answers the last saved pair, and a new store reads
  // the same pair from the disk.
  EXPECT_EQ(service.get(), (AppSettings{AppLanguage::En, AppTheme::System}));
  EXPECT_EQ(AppSettingsFileStore(file(), errors).load(), (AppSettings{AppLanguage::En, AppTheme::System}));
}

}  // namespace
}  // namespace quillora
