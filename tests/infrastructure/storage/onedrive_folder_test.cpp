/*
 * Checks two searches driven by environment variables: where the data folder lies under the XDG
 * rules, and which OneDrive folder would hold a vault. The second has two stages:
 * onedrive_candidates gathers folders from the OneDrive variables and from a scan of the home
 * folder, and find_onedrive_vault_folder takes the first candidate with a documents folder in it.
 * The environment is a map given to each call, so the variables of the real process play no part,
 * while the folders are real ones below a temporary root.
 */
#include "infrastructure/storage/onedrive_folder.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_environment.hpp"
#include "infrastructure/storage/data_folder.hpp"
#include "infrastructure/storage/temp_folder.hpp"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::MapEnvironment;
using testing::TempFolder;

// An empty or relative XDG_DATA_HOME counts as unset and falls back to HOME, but a relative HOME
// has nothing behind it and ends in a StorageFailure.
TEST(DataFolder, FollowsTheXdgRules) {
  struct Case {
    MapEnvironment environment;
    std::optional<fs::path> expected;
  };
  const Case cases[] = {
      {{{"XDG_DATA_HOME", "/xdg"}, {"HOME", "/home/u"}}, fs::path("/xdg/com.quillora.desktop")},
      {{{"HOME", "/home/u"}}, fs::path("/home/u/.local/share/com.quillora.desktop")},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, fs::path("/home/u/.local/share/com.quillora.desktop")},
      {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}}, fs::path("/home/u/.local/share/com.quillora.desktop")},
      {{{"HOME", "relative"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto folder = resolve_data_dir(c.environment);
    if (c.expected) {
      ASSERT_TRUE(folder.has_value());
      EXPECT_EQ(*folder, *c.expected);
    } else {
      ASSERT_FALSE(folder.has_value());
      EXPECT_EQ(folder.error().kind(), AppErrorKind::StorageFailure);
    }
  }
}

// GoogleTest builds a new fixture object for each test, so each starts with an empty root.
class OneDriveFolder : public ::testing::Test {
 protected:
  fs::path make(std::string_view relative) {
    const auto path = root / relative;
    fs::create_directories(path);
    return path;
  }
  TempFolder root;
};

TEST_F(OneDriveFolder, CommercialVariableWithDocumentsIsFound) {
  const auto onedrive = make("Business");
  make("Business/Documents");
  const MapEnvironment environment{{"OneDriveCommercial", onedrive.string()}};
  // The ".quillora" folder was never made: the search answers with the path it would have and asks
  // only for the documents folder.
  EXPECT_EQ(find_onedrive_vault_folder(environment), onedrive / "Documents" / ".quillora");
}

TEST_F(OneDriveFolder, DocumentosWinsWithinACandidateAndTheFirstCandidateWinsOverall) {
  make("first/Documents");
  make("first/Documentos");
  make("second/Documentos");
  const MapEnvironment environment{{"OneDrive", (root / "first").string()},
                                   {"OneDriveConsumer", (root / "second").string()}};
  EXPECT_EQ(find_onedrive_vault_folder(environment), root / "first" / "Documentos" / ".quillora");

  // Without its "Documentos", the first candidate still wins through "Documents", although the
  // second has the preferred name: the order of candidates counts before the folder's name.
  fs::remove(root / "first" / "Documentos");
  EXPECT_EQ(find_onedrive_vault_folder(environment), root / "first" / "Documents" / ".quillora");
}

TEST_F(OneDriveFolder, CandidatesWithoutDocumentsAreSkipped) {
  make("empty");
  make("other/Documents");
  const MapEnvironment environment{{"OneDrive", (root / "empty").string()},
                                   {"OneDriveCommercial", (root / "other").string()}};
  EXPECT_EQ(find_onedrive_vault_folder(environment), root / "other" / "Documents" / ".quillora");
  EXPECT_EQ(find_onedrive_vault_folder(MapEnvironment{{"OneDrive", (root / "empty").string()}}), std::nullopt);
  EXPECT_EQ(find_onedrive_vault_folder(MapEnvironment{}), std::nullopt);
}

// The name must begin with "onedrive" in any case, so "notonedrive" is left out while a longer
// name passes. The entry must also be a directory, directly or through a symbolic link, which
// rules out the plain file.
TEST_F(OneDriveFolder, HomeScanTakesDirectoriesNamedOneDriveInAnyAsciiCase) {
  const auto home = make("home");
  make("home/ONEDRIVE/Documents");
  make("home/OneDrive - Contoso");
  make("home/Documents");
  make("home/notonedrive");
  testing::write_file(home / "onedrive-file", "not a folder");
  fs::create_directory_symlink(home / "ONEDRIVE", home / "onedrive-link");
  // The byte 0xFF never occurs in UTF-8, so this name is left out although it starts correctly.
  make("home/onedrive\xff");  // not Unicode text

  auto candidates = onedrive_candidates(MapEnvironment{{"HOME", home.string()}});
  // A directory is listed in no fixed order, so the result is sorted before comparing; capitals
  // sort before small letters, which puts "ONEDRIVE" first.
  std::sort(candidates.begin(), candidates.end());
  EXPECT_EQ(candidates, (std::vector<fs::path>{home / "ONEDRIVE", home / "OneDrive - Contoso", home / "onedrive-link"}));
  // Only the presence of a result is checked, because "ONEDRIVE" and the link to it both lead to
  // the documents folder and either may be listed first.
  EXPECT_TRUE(find_onedrive_vault_folder(MapEnvironment{{"HOME", home.string()}}).has_value());
}

// When USERPROFILE is set it replaces HOME for the scan; the two are not combined.
TEST_F(OneDriveFolder, UserProfileIsPreferredToHome) {
  make("profile/OneDrive");
  make("home/OneDrive");
  const MapEnvironment environment{{"USERPROFILE", (root / "profile").string()}, {"HOME", (root / "home").string()}};
  EXPECT_EQ(onedrive_candidates(environment), std::vector<fs::path>{root / "profile" / "OneDrive"});
}

TEST_F(OneDriveFolder, TheSameFolderIsTriedOnce) {
  const auto onedrive = make("home/OneDrive");
  const MapEnvironment environment{{"OneDrive", onedrive.string() + "/"},
                                   {"OneDriveConsumer", onedrive.string()},
                                   {"HOME", (root / "home").string()}};
  // The folder is reached by two variables and by the scan, and the first spelling is the one
  // kept. The trailing slash matters here, since paths with and without it compare as different.
  EXPECT_EQ(onedrive_candidates(environment), std::vector<fs::path>{onedrive.string() + "/"});
}

// A folder named by a variable is listed without a check that it exists, and a home that cannot be
// read adds no candidates and raises no error.
TEST_F(OneDriveFolder, AnUnlistableHomeAddsNothing) {
  const MapEnvironment environment{{"OneDrive", "/nonexistent/od"}, {"HOME", (root / "missing").string()}};
  EXPECT_EQ(onedrive_candidates(environment), std::vector<fs::path>{"/nonexistent/od"});
}

}  // namespace
}  // namespace quillora
