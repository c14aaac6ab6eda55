/*
 * Checks picking a credential file to import and saving one as an export, from the dialog's answer
 * to the bytes on disk. A scripted chooser stands in for the real dialogs: a test queues answers,
 * calls `dialogs_`, then looks at the result, at the dialogs that were shown and at the files in a
 * temporary folder. Imports are checked twice, when picked and when their contents are read.
 * Exports are judged by the whole folder listing as well, so a stray file also fails a test.
 */
#include "infrastructure/dialogs/credential_file_dialogs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "infrastructure/dialogs/scripted_file_chooser.hpp"
#include "infrastructure/result_code.hpp"
#include "infrastructure/storage/temp_folder.hpp"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::code_of;
using testing::mode_of;
using testing::names_in;
using testing::read_text;
using testing::ReadOnlyFolder;
using testing::ScriptedFileChooser;
using testing::TempFolder;
using testing::write_file;

// A file of `size` bytes without writing them (a hole reads as zeros).
void make_sized_file(const fs::path& path, std::uint64_t size) {
  // The ASSERT macros return from the function they stand in, so a failure here ends this helper
  // and not the calling test.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ::close(fd);
}

// The path written, "cancelled", or the error's code.
std::string outcome(const Result<std::optional<std::string>>& saved) {
  // An error and a cancel are different answers: a cancel is a success that holds no path.
  if (!saved) return std::string(saved.error().code());
  return saved->value_or("cancelled");
}

// The whole file a picked import reads, or nothing when its reading fails.
std::optional<std::vector<std::uint8_t>> read_all(json::ByteSource& source) {
  std::vector<std::uint8_t> bytes;
  char piece[65536];
  for (;;) {
    // No value means the read failed, 0 means the end of the file, and any other number is how
    // many bytes of `piece` are filled.
    const std::optional<std::size_t> n = source.read(piece);
    if (!n) return std::nullopt;
    if (*n == 0) return bytes;
    bytes.insert(bytes.end(), piece, piece + *n);
  }
}

// The fixture and `dialogs_` share one chooser, so an answer queued on `chooser_` is what the next
// dialog returns. Members are initialized in the order declared, so `chooser_` has to stay above
// `dialogs_`, which is built from it.
class CredentialFileDialogsTest : public ::testing::Test {
 protected:
  Result<std::optional<SelectedImportFile>> pick(const fs::path& path) {
    chooser_->answer_path(path);
    return dialogs_.pick_import_file();
  }
  Result<std::optional<std::string>> save(const fs::path& path, std::string_view contents) {
    chooser_->answer_path(path);
    return dialogs_.save_export_file("quillora-credentials-20240102-030405.qz", bytes_of(contents));
  }

  TempFolder folder_;
  std::shared_ptr<ScriptedFileChooser> chooser_ = std::make_shared<ScriptedFileChooser>();
  CredentialFileDialogs dialogs_{chooser_};
};

TEST_F(CredentialFileDialogsTest, ShowsTheDialogsWithTheirTitlesAndTheQuilloraFilter) {
  // No answer has been queued, and the chooser then acts as if the user cancelled.
  const auto picked = dialogs_.pick_import_file();
  ASSERT_EQ(code_of(picked), "ok");
  EXPECT_FALSE(*picked);  // cancelled
  EXPECT_EQ(outcome(dialogs_.save_export_file("quillora-credentials-20240102-030405.qz", bytes_of("x"))), "cancelled");
  const auto shown = chooser_->shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_FALSE(shown[0].save);
  EXPECT_EQ(shown[0].options.title, "Importar credenciales de Quillora");
  EXPECT_TRUE(shown[0].options.suggested_name.empty());
  EXPECT_TRUE(shown[1].save);
  EXPECT_EQ(shown[1].options.title, "Exportar credenciales de Quillora");
  EXPECT_EQ(shown[1].options.suggested_name, "quillora-credentials-20240102-030405.qz");
  for (const auto& dialog : shown) {
    EXPECT_EQ(dialog.options.filter_name, "Quillora");
    EXPECT_EQ(dialog.options.filter_extension, "qz");
    EXPECT_TRUE(dialog.options.folder.empty());
  }
}

TEST_F(CredentialFileDialogsTest, ImportTakesOnlyTheQzExtensionInAnyCase) {
  struct Case {
    std::string_view name;
    std::string code;
  };
  // Only the last extension counts, so "export.qz.txt" is refused. ".qz" is refused as well: to
  // std::filesystem a name that merely starts with a dot is all stem and has no extension.
  const Case cases[] = {
      {"export.qz", "ok"},          {"export.QZ", "ok"},          {"export.Qz", "ok"},
      {"a.b.qZ", "ok"},             {".qz", "INVALID_IMPORT_EXTENSION"},
      {"export.qz.txt", "INVALID_IMPORT_EXTENSION"},              {"export", "INVALID_IMPORT_EXTENSION"},
      {"export.", "INVALID_IMPORT_EXTENSION"},                    {"export.qzz", "INVALID_IMPORT_EXTENSION"},
  };
  for (const auto& c : cases) {
    write_file(folder_ / c.name, "sealed");
    const auto picked = pick(folder_ / c.name);
    EXPECT_EQ(code_of(picked), c.code) << c.name;
    if (picked) {
      ASSERT_TRUE(*picked);
      EXPECT_EQ((*picked)->path, (folder_ / c.name).string());
      EXPECT_EQ(read_all(*(*picked)->contents), std::optional(bytes_of("sealed")));
    }
  }
}

TEST_F(CredentialFileDialogsTest, ImportRefusesWhatIsNoPlainFileWithContent) {
  write_file(folder_ / "target.qz", "sealed");
  // The link points to a file that could be imported, so the refusal is for the link itself.
  fs::create_symlink(folder_ / "target.qz", folder_ / "link.qz");
  fs::create_directory(folder_ / "folder.qz");
  write_file(folder_ / "empty.qz", "");
  ::mkfifo((folder_ / "pipe.qz").c_str(), 0600);
  // "missing.qz" is never created. Opening a pipe for reading normally blocks until a writer
  // appears, and none does here, so the pick must refuse "pipe.qz" without waiting on it.
  for (const auto* name : {"link.qz", "folder.qz", "empty.qz", "missing.qz", "pipe.qz"}) {
    EXPECT_EQ(code_of(pick(folder_ / name)), "INVALID_IMPORT_FILE") << name;
  }
  chooser_->answer_remote();
  EXPECT_EQ(code_of(dialogs_.pick_import_file()), "INVALID_IMPORT_FILE");
}

TEST_F(CredentialFileDialogsTest, ImportReadsUpTo256MiBAndNotOneByteMore) {
  make_sized_file(folder_ / "largest.qz", kMaxImportFileBytes);
  const auto largest = pick(folder_ / "largest.qz");
  ASSERT_EQ(code_of(largest), "ok");
  // 256 * 1024 * 1024 = 268,435,456, written out so that a changed constant fails here. A failed
  // read counts as size 0 instead of throwing.
  EXPECT_EQ(read_all(*(*largest)->contents).value_or(std::vector<std::uint8_t>()).size(), 268'435'456u);
  // The file is read after it is picked: one that has grown past the limit meanwhile fails its reading.
  const auto growing = pick(folder_ / "largest.qz");
  ASSERT_EQ(code_of(growing), "ok");
  // One byte over the limit, added after the pick has accepted the size, so only a check made
  // during reading can notice it. The reading must fail, not stop at the limit with a shortened
  // file.
  fs::resize_file(folder_ / "largest.qz", kMaxImportFileBytes + 1);
  EXPECT_EQ(read_all(*(*growing)->contents), std::nullopt);
  make_sized_file(folder_ / "too-large.qz", kMaxImportFileBytes + 1);
  EXPECT_EQ(code_of(pick(folder_ / "too-large.qz")), "INVALID_IMPORT_FILE");
}

TEST_F(CredentialFileDialogsTest, ImportAnswersAnIllFormedFileNameAsText) {
  // 0xE9 opens a three-byte sequence in UTF-8, but a dot follows it, so the byte is ill-formed and
  // is answered as U+FFFD (EF BF BD). The answered path is then text to show and no longer matches
  // the name on disk.
  const fs::path name = std::string("caf\xE9.qz");  // Latin-1, not UTF-8
  write_file(folder_.path() / name, "sealed");
  const auto picked = pick(folder_.path() / name);
  ASSERT_EQ(code_of(picked), "ok");
  EXPECT_EQ((*picked)->path, folder_.path().string() + "/caf\xEF\xBF\xBD.qz");
}

TEST_F(CredentialFileDialogsTest, ExportAppendsQzUnlessTheExtensionIsAlreadyQz) {
  struct Case {
    std::string_view chosen;
    std::string_view written;
  };
  // The ending is added to the whole name and replaces nothing: "a.txt" gives "a.txt.qz", and
  // "dot.", whose extension is a lone dot, gives "dot..qz". "UPPER.QZ" already counts as qz and
  // keeps its case.
  const Case cases[] = {
      {"plain", "plain.qz"}, {"a.txt", "a.txt.qz"}, {"UPPER.QZ", "UPPER.QZ"}, {"dot.", "dot..qz"}, {"mine.qz", "mine.qz"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(save(folder_ / c.chosen, "sealed bytes")), (folder_ / c.written).string());
    EXPECT_EQ(read_text(folder_ / c.written), "sealed bytes");
    // Only the owner may read or write the export.
    EXPECT_EQ(mode_of(folder_ / c.written), 0600u);
  }
  // The full listing also proves that no temporary file and no file under the unextended name is
  // left.
  EXPECT_EQ(names_in(folder_.path()), (std::vector<std::string>{"UPPER.QZ", "a.txt.qz", "dot..qz", "mine.qz", "plain.qz"}));
}

TEST_F(CredentialFileDialogsTest, ExportReplacesAConfirmedFileWithExactlyTheNewBytes) {
  // Much longer than the new contents: writing over it without truncating would leave 9,997 old
  // bytes after "new".
  write_file(folder_ / "old.qz", std::string(10'000, 'o'));
  ASSERT_EQ(code_of(save(folder_ / "old.qz", "new")), "ok");
  EXPECT_EQ(read_text(folder_ / "old.qz"), "new");
  EXPECT_EQ(names_in(folder_.path()), std::vector<std::string>{"old.qz"});
}

// "a.txt" becomes "a.txt.qz": when that file exists the user never saw it, so it is not replaced
// unless the dialog, shown again with that name, gets their word.
TEST_F(CredentialFileDialogsTest, ExportNeverReplacesAFileTheUserDidNotConfirm) {
  write_file(folder_ / "a.txt.qz", "earlier export");
  // Answers are used in the order queued: the first dialog returns "a.txt", and the one shown
  // again is cancelled.
  chooser_->answer_path(folder_ / "a.txt");
  chooser_->answer_cancel();
  EXPECT_EQ(outcome(dialogs_.save_export_file("suggested.qz", bytes_of("new"))), "cancelled");
  EXPECT_EQ(read_text(folder_ / "a.txt.qz"), "earlier export");
  const auto shown = chooser_->shown();
  ASSERT_EQ(shown.size(), 2u);
  // The second dialog opens on the name that would really be written, in the folder already
  // chosen, so confirming it covers the right file.
  EXPECT_EQ(shown[1].options.suggested_name, "a.txt.qz");
  EXPECT_EQ(shown[1].options.folder, folder_.path());
  EXPECT_EQ(shown[1].options.title, "Exportar credenciales de Quillora");

  // Confirmed in the dialog shown again: replaced.
  chooser_->answer_path(folder_ / "a.txt");
  // This name already ends in .qz, so the file confirmed and the file written are the same.
  chooser_->answer_path(folder_ / "a.txt.qz");
  EXPECT_EQ(outcome(dialogs_.save_export_file("suggested.qz", bytes_of("new"))), (folder_ / "a.txt.qz").string());
  EXPECT_EQ(read_text(folder_ / "a.txt.qz"), "new");
  EXPECT_EQ(names_in(folder_.path()), std::vector<std::string>{"a.txt.qz"});
}

// The export is no longer wanted (its session ended) as the dialog would be shown, or after the
// person chose a file but before it is written: answered as a cancel, and nothing is written.
TEST_F(CredentialFileDialogsTest, AnExportNoLongerWantedIsNeitherShownNorWritten) {
  const struct {
    const char* what;
    int wanted_answers;  // how many times still_wanted says yes before it says no
    std::size_t shown;
  } cases[] = {{"before the dialog", 0, 0}, {"before the write", 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new chooser for each case, so the count of dialogs shown starts at zero.
    auto scripted = std::make_shared<ScriptedFileChooser>();
    CredentialFileDialogs dialogs(scripted);
    scripted->answer_path(folder_ / "chosen.qz");
    int asked = 0;
    // `asked` counts the calls. With 0 wanted answers the first call says no and no dialog
    // appears; with 1 the call before the dialog says yes (0 < 1) and the one before the write
    // says no (1 < 1).
    const auto saved = dialogs.save_export_file("suggested.qz", bytes_of("sealed"), [&] { return asked++ < c.wanted_answers; });
    EXPECT_EQ(outcome(saved), "cancelled");
    EXPECT_EQ(scripted->shown().size(), c.shown);
    EXPECT_TRUE(names_in(folder_.path()).empty());
  }
  dialogs_.close_open_dialogs();
  EXPECT_EQ(chooser_->closes(), 1) << "the chooser closes its dialogs";
}

TEST_F(CredentialFileDialogsTest, AFailedExportKeepsTheOldFileAndLeavesNothingBehind) {
  write_file(folder_ / "old.qz", "earlier export");
  {
    ReadOnlyFolder read_only(folder_.path());
    // Root, for one, can write to a folder marked read-only; the exports would then succeed, so
    // the test is skipped.
    if (!read_only.effective()) GTEST_SKIP() << "the folder cannot be made read-only here";
    EXPECT_EQ(code_of(save(folder_ / "old.qz", "new")), "DATA_EXPORT_FAILED");
    // "fresh" would become a new file, so creating is covered as well as replacing.
    EXPECT_EQ(code_of(save(folder_ / "fresh", "new")), "DATA_EXPORT_FAILED");
  }
  EXPECT_EQ(read_text(folder_ / "old.qz"), "earlier export");
  EXPECT_EQ(names_in(folder_.path()), std::vector<std::string>{"old.qz"});
  chooser_->answer_remote();
  EXPECT_EQ(code_of(dialogs_.save_export_file("x.qz", bytes_of("new"))), "DATA_EXPORT_FAILED");
  // The export does not create a folder that is missing from the chosen path.
  EXPECT_EQ(code_of(save(folder_ / "missing-folder" / "x.qz", "new")), "DATA_EXPORT_FAILED");
}

}  // namespace
}  // namespace quillora
