/*
 * Checks how the program's data folder is made ready from the environment: the path it ends up
 * with and its mode, or the exact words of the refusal. One temporary root is laid out first with
 * the obstacles, such as files where folders are needed, and the table's cases then point HOME or
 * XDG_DATA_HOME at different parts of it. As the cases share that root, each must use a part that
 * no earlier one has changed.
 */
#include "infrastructure/storage/data_folder.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fakes/fake_environment.hpp"
#include "infrastructure/storage/temp_folder.hpp"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::MapEnvironment;
using testing::TempFolder;

// Start-up refuses a data folder it cannot use with these words, in a dialog: the folder, and what
// a person has to mend (the storage failure alone named neither).
TEST(ReadyDataDir, NamesTheFolderAndWhyWhenItCannotBeMadeOrUsed) {
  const TempFolder root;
  testing::write_file(root / "a-file", "not a folder");
  fs::create_directory(root / "read-only");
  fs::create_directory(root / "filed");
  // Takes the data folder's own name with a file, so the parent is usable and only the last step
  // is blocked.
  testing::write_file(root / "filed" / "com.quillora.desktop", "not a folder");
  fs::create_directories(root / "open" / "com.quillora.desktop");
  // These bits make 0744, so the folder begins open to others; the case expects the same folder
  // back at 0700.
  fs::permissions(root / "open" / "com.quillora.desktop",
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  const std::string at = root.path().string();
  struct Case {
    const char* name;
    MapEnvironment environment;
    // The folder made ready, or else the refusal's words.
    std::optional<fs::path> ready;
    std::string refusal;
    // Made read-only while the case runs.
    std::optional<fs::path> read_only;
  };
  // The refusals name the whole folder wanted and then the part that stopped it. With HOME at
  // "a-file", the folder is a-file/.local/share/com.quillora.desktop but the reason names
  // "a-file", the part that exists and is not a folder. With HOME read-only, the reason names
  // ".local", the first folder that had to be made.
  const Case cases[] = {
      {"HOME unset", {}, std::nullopt,
       "its data folder cannot be found: neither XDG_DATA_HOME nor HOME names an absolute folder (HOME is not set)", std::nullopt},
      {"HOME relative", {{"HOME", "home"}}, std::nullopt,
       "its data folder cannot be found: neither XDG_DATA_HOME nor HOME names an absolute folder (HOME is \"home\")", std::nullopt},
      {"HOME a file", {{"HOME", at + "/a-file"}}, std::nullopt,
       "its data folder " + at + "/a-file/.local/share/com.quillora.desktop cannot be made: " + at +
           "/a-file is not a folder",
       std::nullopt},
      {"XDG_DATA_HOME below a file", {{"XDG_DATA_HOME", at + "/a-file/data"}}, std::nullopt,
       "its data folder " + at + "/a-file/data/com.quillora.desktop cannot be made: " + at +
           "/a-file is not a folder",
       std::nullopt},
      {"the data folder a file", {{"XDG_DATA_HOME", at + "/filed"}}, std::nullopt,
       "its data folder " + at + "/filed/com.quillora.desktop cannot be made: " + at +
           "/filed/com.quillora.desktop is not a folder",
       std::nullopt},
      {"HOME read-only", {{"HOME", at + "/read-only"}}, std::nullopt,
       "its data folder " + at + "/read-only/.local/share/com.quillora.desktop cannot be made: " + at +
           "/read-only/.local: Permission denied",
       root / "read-only"},
      {"a data folder open to others", {{"XDG_DATA_HOME", at + "/open"}}, root / "open" / "com.quillora.desktop", "",
       std::nullopt},
      {"a home that does not exist", {{"HOME", at + "/new/home"}},
       root / "new" / "home" / ".local" / "share" / "com.quillora.desktop", "", std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<testing::ReadOnlyFolder> read_only;
    if (c.read_only) {
      read_only.emplace(*c.read_only);
      // Skips this case alone, so the remaining ones still run.
      if (!read_only->effective()) continue;  // this run cannot make a folder read-only
    }
    const auto ready = ready_data_dir(c.environment);
    // Ends the read-only state as soon as the call is done, before an ASSERT can leave the test.
    read_only.reset();
    if (c.ready) {
      // Asserted rather than expected, because the lines after it dereference the result, which
      // must not be done when it holds an error.
      ASSERT_TRUE(ready.has_value()) << c.name << ": " << ready.error();
      EXPECT_EQ(*ready, *c.ready) << c.name;
      EXPECT_EQ(testing::mode_of(*ready), 0700u) << c.name;
    } else {
      ASSERT_FALSE(ready.has_value()) << c.name;
      EXPECT_EQ(ready.error(), c.refusal) << c.name;
    }
  }
}

}  // namespace
}  // namespace quillora
