/*
 * Runs the OneDrive storage locator against real files in a temporary folder and checks that
 * switching storage is all or nothing. The fixture wires one StoragePaths, one locator and one
 * scripted set of file operations together, and the tests switch modes through the locator.
 * Afterwards they compare the files on disk, the mode held by StoragePaths and the locator's own
 * answers, which must agree. Failures are injected through the scripted operations, a hider that
 * refuses, or files and folders placed in the way beforehand.
 */
#include "infrastructure/sync/onedrive_storage_locator.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "fakes/fake_environment.hpp"
#include "infrastructure/storage/temp_folder.hpp"
#include "infrastructure/storage/watcher_check.hpp"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_text;
using testing::TempFolder;
using testing::watcher_sees_change;
using testing::write_file;

// Real file operations, except those a test makes fail.
class ScriptedFileOperations final : public FileOperations {
 public:
  bool rename(const fs::path& from, const fs::path& to) override {
    // The filter looks at the source path only. An empty std::function tests false, which keeps it
    // from being called while no test has set one.
    if (fail_renames || (fail_moves_of && fail_moves_of(from))) return false;
    return FileOperations::rename(from, to);
  }
  bool copy_durably(const fs::path& from, const fs::path& to) override {
    if (fail_moves_of && fail_moves_of(from)) return false;
    // Counted after the filter, so a copy refused by the script is not included.
    ++copies;
    return FileOperations::copy_durably(from, to);
  }

  bool fail_renames = false;                          // as across devices: every move copies
  std::function<bool(const fs::path&)> fail_moves_of;  // neither rename nor copy works for these
  int copies = 0;
};

class FailingHider final : public FolderHider {
 public:
  bool hide(const fs::path&) override { return false; }
};

// HOME points into the temporary folder, so the locator finds the Documents folder made here and
// not that of the machine running the tests.
class OneDriveStorageLocatorTest : public ::testing::Test {
 protected:
  OneDriveStorageLocatorTest()
      : data_dir(root / "data"),
        documents(root / "home" / "OneDrive" / "Documents"),
        app_folder(documents / ".quillora"),
        environment(std::make_shared<testing::MapEnvironment>()) {
    fs::create_directories(documents);
    environment->values["HOME"] = (root / "home").string();
    paths = *StoragePaths::create(data_dir, *environment);
    locator = std::make_shared<OneDriveStorageLocator>(paths, environment, std::make_shared<DotNameFolderHider>(),
                                                       operations);
  }

  // A vault, its .bak and two backups in `folder`, each file holding its own name and `tag`.
  void put_vault_files(const fs::path& folder, std::string_view tag = "local") {
    fs::create_directories(folder / "backups" / "nested");
    for (const char* name : {"vault.quillora", "vault.quillora.bak", "backups/one", "backups/two",
                             "backups/nested/three"}) {
      // The content starts with the relative path, e.g. "backups/one local", so a file that ends
      // up under another file's name fails the comparison as surely as a missing one.
      write_file(folder / name, std::string(name) + " " + std::string(tag));
    }
  }
  // Looks only at these five files and does not notice extra ones; tests that care about leftovers
  // also compare names_in.
  void expect_vault_files(const fs::path& folder, std::string_view tag = "local") {
    for (const char* name : {"vault.quillora", "vault.quillora.bak", "backups/one", "backups/two",
                             "backups/nested/three"}) {
      EXPECT_EQ(read_text(folder / name), std::string(name) + " " + std::string(tag)) << folder / name;
    }
  }
  void expect_mode(StorageMode mode, const fs::path& folder) {
    EXPECT_EQ(paths->mode(), mode);
    EXPECT_EQ(paths->current_vault_dir(), folder);
    EXPECT_EQ(locator->is_onedrive_enabled(), mode == StorageMode::OneDrive);
    EXPECT_EQ(locator->vault_path(), (folder / "vault.quillora").string());
  }

  // Declared first because the paths below are built from it, and members are initialized in
  // declaration order.
  TempFolder root;
  fs::path data_dir;
  fs::path documents;
  fs::path app_folder;
  std::shared_ptr<testing::MapEnvironment> environment;
  std::shared_ptr<ScriptedFileOperations> operations = std::make_shared<ScriptedFileOperations>();
  std::shared_ptr<StoragePaths> paths;
  std::shared_ptr<OneDriveStorageLocator> locator;
};

TEST_F(OneDriveStorageLocatorTest, WithoutADocumentsFolderNothingIsAvailable) {
  // The locator was built while the folder still existed, so this also shows that the folder is
  // looked up at the call and not remembered from construction.
  fs::remove_all(documents);
  const auto probe = locator->probe_onedrive();
  EXPECT_FALSE(probe.available);
  EXPECT_FALSE(probe.vault_found);
  EXPECT_EQ(locator->enable_onedrive().error().code(), "ONEDRIVE_NOT_FOUND");
  EXPECT_EQ(locator->adopt_onedrive_vault().error().code(), "ONEDRIVE_NOT_FOUND");
  expect_mode(StorageMode::Local, data_dir);
}

TEST_F(OneDriveStorageLocatorTest, ProbeLooksWithoutCreatingAnything) {
  auto probe = locator->probe_onedrive();
  EXPECT_TRUE(probe.available);
  EXPECT_FALSE(probe.vault_found);
  EXPECT_FALSE(fs::exists(app_folder));
  fs::create_directories(app_folder);
  write_file(app_folder / "vault.quillora", "remote");
  probe = locator->probe_onedrive();
  EXPECT_TRUE(probe.available);
  EXPECT_TRUE(probe.vault_found);
}

TEST_F(OneDriveStorageLocatorTest, EnableMovesEverythingAndRecordsTheMode) {
  put_vault_files(data_dir);
  ASSERT_TRUE(locator->enable_onedrive().has_value());
  expect_vault_files(app_folder);
  expect_mode(StorageMode::OneDrive, app_folder);
  // The emptied backups folder must be gone from the source too, not just the files in it.
  EXPECT_EQ(names_in(data_dir), std::vector<std::string>{"sync-location.json"});
  // Pins the exact length of the mode record: 24 bytes for OneDrive, 21 for local further down. A
  // change to what is written there has to update both numbers.
  EXPECT_EQ(fs::file_size(data_dir / "sync-location.json"), 24u);
  EXPECT_EQ(testing::mode_of(app_folder), 0700u);
  // The digest now belongs to the moved vault file.
  EXPECT_FALSE(watcher_sees_change(*paths, testing::bytes_of("vault.quillora local")));

  // Already enabled: nothing happens.
  ASSERT_TRUE(locator->enable_onedrive().has_value());
  expect_vault_files(app_folder);

  ASSERT_TRUE(locator->disable_onedrive().has_value());
  expect_vault_files(data_dir);
  expect_mode(StorageMode::Local, data_dir);
  EXPECT_EQ(names_in(app_folder), std::vector<std::string>{});
  EXPECT_EQ(fs::file_size(data_dir / "sync-location.json"), 21u);
  ASSERT_TRUE(locator->disable_onedrive().has_value());
}

// A missing .bak and missing backups are no error, and no empty backups folder is made for them in
// the target.
TEST_F(OneDriveStorageLocatorTest, EnableWithOnlyAVaultFileMovesIt) {
  write_file(data_dir / "vault.quillora", "only");
  ASSERT_TRUE(locator->enable_onedrive().has_value());
  EXPECT_EQ(names_in(app_folder), std::vector<std::string>{"vault.quillora"});
  expect_mode(StorageMode::OneDrive, app_folder);
}

TEST_F(OneDriveStorageLocatorTest, ConflictsRefuseBeforeAnythingMoves) {
  put_vault_files(data_dir);
  const std::vector<std::function<void()>> conflicts = {
      [&] { write_file(app_folder / "vault.quillora", "remote"); },
      [&] { write_file(app_folder / "vault.quillora.bak", "remote"); },
      [&] {
        // The folder alone would not be a conflict; the entry inside it makes it one.
        fs::create_directories(app_folder / "backups");
        write_file(app_folder / "backups" / "other", "remote");
      },
  };
  for (const auto& make_conflict : conflicts) {
    // Each round starts from an empty target, so exactly one conflict is present. The local files
    // are written once, before the loop, because no round may move them.
    fs::remove_all(app_folder);
    fs::create_directories(app_folder);
    make_conflict();
    const auto before = names_in(app_folder);
    auto result = locator->enable_onedrive();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code(), "SYNC_TARGET_CONFLICT");
    expect_vault_files(data_dir);
    EXPECT_EQ(names_in(app_folder), before);
    expect_mode(StorageMode::Local, data_dir);
  }
}

TEST_F(OneDriveStorageLocatorTest, AnUnlistableTargetBackupsIsAStorageFailure) {
  put_vault_files(data_dir);
  fs::create_directories(app_folder);
  // A plain file where the folder belongs cannot be listed, which gives a different code from a
  // folder with entries in it.
  write_file(app_folder / "backups", "a file");
  EXPECT_EQ(locator->enable_onedrive().error().code(), "SYNC_STORAGE_FAILURE");
  expect_vault_files(data_dir);
}

TEST_F(OneDriveStorageLocatorTest, AnEmptyTargetBackupsFolderReceivesTheBackups) {
  put_vault_files(data_dir);
  fs::create_directories(app_folder / "backups");
  ASSERT_TRUE(locator->enable_onedrive().has_value());
  expect_vault_files(app_folder);
  EXPECT_FALSE(fs::exists(data_dir / "backups"));
}

TEST_F(OneDriveStorageLocatorTest, AFailedLaterStepPutsEverythingBack) {
  struct Case {
    const char* step;
    std::function<void()> inject;
    std::string_view code;
  };
  const auto fail_moves_of = [&](const char* name) {
    // The name is captured by value because the predicate outlives this helper call. Matching
    // "three", which lies in backups/nested, works only because backups are moved file by file:
    // renaming the whole folder would never pass that name.
    operations->fail_moves_of = [name](const fs::path& p) { return p.filename() == name; };
  };
  const Case cases[] = {
      {"the .bak move", [&] { fail_moves_of("vault.quillora.bak"); }, "SYNC_STORAGE_FAILURE"},
      {"the backups move", [&] { fail_moves_of("three"); }, "SYNC_STORAGE_FAILURE"},
      {"the mode write", [&] { fs::create_directories(data_dir / "sync-location.json" / "occupied"); },
       "STORAGE_FAILURE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    put_vault_files(data_dir);
    c.inject();
    auto result = locator->enable_onedrive();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code(), c.code);
    expect_vault_files(data_dir);
    expect_mode(StorageMode::Local, data_dir);
    EXPECT_EQ(names_in(app_folder), std::vector<std::string>{});
    // Without this the filter for "three" would still be set in the mode write case, which would
    // then fail with SYNC_STORAGE_FAILURE instead of STORAGE_FAILURE.
    operations->fail_moves_of = nullptr;
    // Removes the non-empty folder that blocked the mode write; where nothing is there, remove_all
    // does nothing.
    fs::remove_all(data_dir / "sync-location.json");
  }
}

TEST_F(OneDriveStorageLocatorTest, AFailedDisablePutsEverythingBackInOneDrive) {
  put_vault_files(data_dir);
  ASSERT_TRUE(locator->enable_onedrive().has_value());
  // Set only after enabling, since the filter matches by file name in either direction and would
  // have stopped the first move as well.
  operations->fail_moves_of = [](const fs::path& p) { return p.filename() == "two"; };
  EXPECT_EQ(locator->disable_onedrive().error().code(), "SYNC_STORAGE_FAILURE");
  expect_vault_files(app_folder);
  expect_mode(StorageMode::OneDrive, app_folder);
  EXPECT_EQ(names_in(data_dir), std::vector<std::string>{"sync-location.json"});
}

TEST_F(OneDriveStorageLocatorTest, AcrossDevicesFilesAreCopiedAndTheSourcesDeleted) {
  put_vault_files(data_dir);
  operations->fail_renames = true;
  ASSERT_TRUE(locator->enable_onedrive().has_value());
  // One copy per file: the vault, its .bak and the three backups.
  EXPECT_EQ(operations->copies, 5);
  expect_vault_files(app_folder);
  EXPECT_EQ(names_in(data_dir), std::vector<std::string>{"sync-location.json"});
  expect_mode(StorageMode::OneDrive, app_folder);
}

TEST_F(OneDriveStorageLocatorTest, AdoptTakesAVaultFoundInOneDriveWithoutMovingAnything) {
  EXPECT_EQ(locator->adopt_onedrive_vault().error().code(), "ONEDRIVE_VAULT_NOT_FOUND");
  EXPECT_TRUE(fs::is_directory(app_folder));  // prepared even though adoption failed

  write_file(app_folder / "vault.quillora", "remote");
  write_file(data_dir / "vault.quillora", "local");
  EXPECT_EQ(locator->adopt_onedrive_vault().error().code(), "SYNC_TARGET_CONFLICT");
  expect_mode(StorageMode::Local, data_dir);

  fs::remove(data_dir / "vault.quillora");
  write_file(data_dir / "vault.quillora.bak", "local bak");  // only the vault file blocks adoption
  ASSERT_TRUE(locator->adopt_onedrive_vault().has_value());
  expect_mode(StorageMode::OneDrive, app_folder);
  EXPECT_EQ(read_text(data_dir / "vault.quillora.bak"), "local bak");
  // Adoption also makes the found content the one last seen, so the watcher does not report it as
  // an outside change.
  EXPECT_FALSE(watcher_sees_change(*paths, testing::bytes_of("remote")));

  // Unlike disable_onedrive, this changes the mode only and leaves the vault in OneDrive.
  ASSERT_TRUE(locator->use_local_storage().has_value());
  expect_mode(StorageMode::Local, data_dir);
  EXPECT_EQ(read_text(app_folder / "vault.quillora"), "remote");
}

TEST_F(OneDriveStorageLocatorTest, AFolderThatCannotBeHiddenIsAStorageFailure) {
  // Shares paths with the fixture's locator, so expect_mode below would see a mode change made
  // through this one. The folder is created before it is hidden and stays when hiding fails.
  OneDriveStorageLocator failing(paths, environment, std::make_shared<FailingHider>());
  EXPECT_EQ(failing.enable_onedrive().error().code(), "SYNC_STORAGE_FAILURE");
  EXPECT_TRUE(fs::is_directory(app_folder));
  expect_mode(StorageMode::Local, data_dir);
}

}  // namespace
}  // namespace quillora
