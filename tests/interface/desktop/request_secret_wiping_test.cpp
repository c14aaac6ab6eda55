// Every password and credential secret that a request carries is overwritten with zeros and released
// by the time its command answers, whether the command succeeds or fails.
//
// This program watches the heap (heap_watch.hpp): while a call is being dispatched (its request
// decoded, its job handed to the pool), every block allocated is noted. Once the dispatch has
// returned, the noted blocks still alive that hold one of the request's secrets are the request's own
// buffers. When the answer is given, each of them must have been freed, and must have held only zeros
// when it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "interface/desktop/dispatcher_harness.hpp"
#include "interface/desktop/heap_watch.hpp"

namespace quillora {
namespace {

using testing::DispatcherHarness;
using testing::VaultServiceFixture;

namespace heap_watch = testing::heap_watch;

bool holds(const heap_watch::NotedBlock& block, std::string_view secret) {
  const auto* bytes = static_cast<const char*>(block.data);
  return std::search(bytes, bytes + block.size, secret.begin(), secret.end()) != bytes + block.size;
}

// At the answer: whether every watched block is gone, and was zeros when it went.
class CheckingSink final : public ReplySink {
 public:
  void deliver(std::uint64_t, CommandOutcome outcome, SecretString json) override {
    answered = true;
    ok = outcome == CommandOutcome::Success;
    answer = std::string(json.view());
    for (std::size_t index : watched) {
      if (heap_watch::is_live(index)) {
        ++still_live;
      } else if (!heap_watch::was_clean(index)) {
        ++freed_dirty;
      }
    }
  }
  bool answered = false;
  bool ok = false;
  std::string answer;
  int still_live = 0;
  int freed_dirty = 0;
  std::vector<std::size_t> watched;  // noted blocks
};

// Long enough to be told apart from anything else on the heap.
constexpr const char* kMaster = VaultServiceFixture::kPassword;  // the fixture vault's own
constexpr const char* kWrongMaster = "not-the-master-password-7731";
constexpr const char* kNewMaster = "brand-new-master-password-4410";
constexpr const char* kExport = "export-password-secret-9902";
constexpr const char* kWebSecret = "web-password-secret-5521";
constexpr const char* kCardNumber = "4111 1111 1111 1111";
constexpr const char* kCvvPin = "secret-pin-and-cvv-3307";
constexpr const char* kNote = "secure-note-content-secret-8812";

struct Setup {
  bool vault = true;     // create the fixture's vault
  bool locked = false;   // and lock it
  bool sharing = false;  // allow sharing
};

struct Case {
  const char* what;
  Setup setup;
  const char* command;
  // The arguments; "{web}" and "{card}" stand for the ids of a web credential and a card made first.
  std::string arguments;
  std::vector<std::string_view> secrets;
  bool succeeds;
};

std::string request(std::string_view json) { return R"({"request":)" + std::string(json) + "}"; }
std::string q(std::string_view text) { return "\"" + std::string(text) + "\""; }

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"create", {.vault = false}, "create_vault", request(R"({"masterPassword":)" + q(kNewMaster) + "}"), {kNewMaster}, true},
      {"create again", {}, "create_vault", request(R"({"masterPassword":)" + q(kNewMaster) + "}"), {kNewMaster}, false},
      {"unlock", {.locked = true}, "unlock_vault", request("[" + q(kMaster) + "]"), {kMaster}, true},
      {"unlock wrong", {.locked = true}, "unlock_vault", request("[" + q(kWrongMaster) + "]"), {kWrongMaster}, false},
      {"change", {}, "change_master_password",
       request("[" + q(kMaster) + "," + q(kNewMaster) + "," + q(kNewMaster) + "]"), {kMaster, kNewMaster}, true},
      {"change wrong", {}, "change_master_password",
       request("[" + q(kWrongMaster) + "," + q(kNewMaster) + "," + q(kNewMaster) + "]"), {kWrongMaster, kNewMaster},
       false},
      {"share", {.sharing = true}, "begin_share_session", request("[" + q(kMaster) + "]"), {kMaster}, true},
      {"share wrong", {.sharing = true}, "begin_share_session", request("[" + q(kWrongMaster) + "]"), {kWrongMaster},
       false},
      {"recover", {.locked = true}, "recover_onedrive_vault", request("[" + q(kMaster) + "]"), {kMaster}, true},
      {"recover wrong", {.locked = true}, "recover_onedrive_vault", request("[" + q(kWrongMaster) + "]"),
       {kWrongMaster}, false},
      {"reveal bank secret", {}, "reveal_bank_secret", request(R"(["{card}","pin",)" + q(kMaster) + "]"), {kMaster},
       true},
      {"copy bank secret wrong", {}, "copy_bank_secret", request(R"(["{card}","cvv",)" + q(kWrongMaster) + "]"),
       {kWrongMaster}, false},
      {"export", {}, "export_credentials", request("[" + q(kExport) + "," + q(kExport) + R"(,["{web}"]])"), {kExport},
       true},
      {"export matching the master", {}, "export_credentials",
       request("[" + q(kMaster) + "," + q(kMaster) + R"(,["{web}"]])"), {kMaster}, false},
      {"prepare import", {}, "prepare_import", request("[" + q(kExport) + "]"), {kExport}, true},
      {"prepare import wrong", {}, "prepare_import", request("[" + q(kWrongMaster) + "]"), {kWrongMaster}, false},
      {"copy generated", {}, "copy_generated_password", request("[" + q(kWebSecret) + "]"), {kWebSecret}, true},
      {"copy generated locked", {.locked = true}, "copy_generated_password", request("[" + q(kWebSecret) + "]"),
       {kWebSecret}, false},
      {"create web", {}, "create_credential",
       request(R"(["web","Correo","https://mail.example","ana",)" + q(kWebSecret) + R"(,"",null,false])"), {kWebSecret},
       true},
      {"create card locked", {.locked = true}, "create_credential",
       request(R"(["bankCard","Visa","Ana",)" + q(kCardNumber) + R"(,"12/29",)" + q(kCvvPin) + "," + q(kCvvPin) +
               ",false]"),
       {kCardNumber, kCvvPin}, false},
      {"create note", {}, "create_credential", request(R"(["secureNote","Nota",)" + q(kNote) + ",null,false]"), {kNote},
       true},
      {"update web", {}, "update_credential",
       request(R"(["web","{web}","Correo","https://mail.example","ana",)" + q(kWebSecret) + R"(,"",null,true])"),
       {kWebSecret}, true},
      {"update card refused", {}, "update_credential",
       request(R"(["bankCard","{card}","","Ana",)" + q(kCardNumber) + R"(,"12/29",)" + q(kCvvPin) + "," + q(kCvvPin) +
               ",false]"),
       {kCardNumber, kCvvPin}, false},
      {"update note of another kind", {}, "update_credential",
       request(R"(["secureNote","{web}","Nota",)" + q(kNote) + ",null,false]"), {kNote}, false},
  };
  return all;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

TEST(RequestSecretWiping, EveryRequestSecretIsZeroedBeforeItsCommandAnswers) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    DispatcherHarness harness;
    std::string arguments = c.arguments;
    if (c.setup.vault) {
      harness.vault.create_unlocked();
      auto web = harness.vault.service.create_credential(
          WebCredentialInput{SecretString("Web"), SecretString("https://web.example"), SecretString("ana"),
                             SecretString("stored web password"), SecretString(""), std::nullopt, false});
      auto card = harness.vault.service.create_credential(
          BankCardInput{SecretString("Visa"), SecretString("Ana"), SecretString("4111 1111 1111 1111"),
                        SecretString("12/29"), SecretString("321"), SecretString("0000"), false});
      ASSERT_TRUE(web && card);
      replace_all(arguments, "{web}", web->id().to_string());
      replace_all(arguments, "{card}", card->id().to_string());
      if (c.setup.sharing) {
        ASSERT_TRUE(harness.vault.service.set_allow_credential_sharing(true));
      }
      // An export file sealed under kExport, for the import dialog to pick.
      harness.vault.file_dialogs->save_answers.push_back("/exports/quillora.qz");
      const std::vector<std::string> exported{web->id().to_string()};
      ASSERT_TRUE(harness.vault.service.export_credentials(kExport, kExport, exported));
      harness.vault.file_dialogs->pick_answers.push_back(
          SelectedImportFile{"/exports/quillora.qz", json::bytes_source(harness.vault.file_dialogs->saved_files.at("/exports/quillora.qz"))});
      harness.vault.file_dialogs->save_answers.push_back("/exports/second.qz");
      if (c.setup.locked) {
        ASSERT_TRUE(harness.vault.service.lock_vault());
      }
    }

    CommandCall call{c.command, SecretString(arguments), "main"};
    heap_watch::start_noting();
    auto sink = std::make_shared<CheckingSink>();
    {
      CommandResponder responder(sink, 1);
      ASSERT_TRUE(harness.dispatcher.handle(call, responder, harness.app));
    }
    ASSERT_TRUE(heap_watch::stop_noting());
    for (std::string_view secret : c.secrets) {
      int found = 0;
      heap_watch::for_each_live([&](const heap_watch::NotedBlock& block) {
        if (!holds(block, secret)) return;
        sink->watched.push_back(block.index);
        ++found;
      });
      EXPECT_GT(found, 0) << "the decoded request holds " << secret;
    }
    harness.app.run_jobs();

    ASSERT_TRUE(sink->answered);
    EXPECT_EQ(sink->ok, c.succeeds) << sink->answer;
    EXPECT_EQ(sink->still_live, 0) << "a request secret outlived its command";
    EXPECT_EQ(sink->freed_dirty, 0) << "a request secret was freed without being wiped";
  }
}

}  // namespace
}  // namespace quillora
