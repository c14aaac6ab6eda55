/*
 * Runs PolkitConsentVerifier against a scripted polkit authority on the private session bus, and
 * checks what it asks and how it turns answers into results. FakePolkitAuthority serves D-Bus from
 * a thread with its own GLib main loop, while the tests read its records through locking
 * accessors. Each test first requires the keyring session, then starts an authority and checks
 * that it is serving before relying on it. The last tests cover requests withdrawn or cancelled
 * while a prompt is open, and a vault lock that must not wait for a slow authority.
 */
#include "infrastructure/windows_hello/polkit_consent_verifier.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "infrastructure/result_code.hpp"
#include "infrastructure/windows_hello/keyring_session.hpp"
#include "infrastructure/windows_hello/windows_hello_service.hpp"
#include "fakes/vault_service_fixture.hpp"
#include "infrastructure/windows_hello/fake_unlock_material_protector.hpp"

namespace quillora {
namespace {

using namespace std::chrono_literals;
using testing::code_of;

// GDBus checks incoming calls against this description before on_method runs, so the handler can
// unpack its arguments without checking their types, and it sees no method other than these three.
constexpr const char* kAuthorityXml = R"xml(
<node>
  <interface name="org.freedesktop.PolicyKit1.Authority">
    <method name="EnumerateActions">
      <arg type="s" direction="in"/>
      <arg type="a(ssssssuuua{ss})" direction="out"/>
    </method>
    <method name="CheckAuthorization">
      <arg type="(sa{sv})" direction="in"/>
      <arg type="s" direction="in"/>
      <arg type="a{ss}" direction="in"/>
      <arg type="u" direction="in"/>
      <arg type="s" direction="in"/>
      <arg type="(bba{ss})" direction="out"/>
    </method>
    <method name="CancelCheckAuthorization">
      <arg type="s" direction="in"/>
    </method>
  </interface>
</node>)xml";

// Holds copies of what a CheckAuthorization call carried, because the strings in the message are
// gone once the call has been answered.
struct AuthorizationCheck {
  std::string subject_kind;
  // True when the subject's name is the unique bus name that sent the call, which means the
  // process asked about itself.
  bool subject_is_caller = false;
  std::string action_id;
  std::size_t detail_count = 0;
  guint32 flags = 0;
  std::string caller;
  std::string cancellation_id;
};

struct CheckCancellation {
  std::string caller;
  std::string cancellation_id;
};

// How the authority answers a check: authorized, not, or never (an agent's prompt nobody answers,
// until the caller cancels the check).
enum class CheckAnswer { Authorized, NotAuthorized, Never };

// A polkit authority of our own on the test's session bus: it knows the given actions and answers
// every check as scripted, recording what it was asked; it lists its actions only `listing_delay`
// after being asked, as a busy polkit, or one the bus must start first, does.
class FakePolkitAuthority {
 public:
  // Returns once the name has been won or has failed, so serving() gives a settled answer straight
  // away. The wait also guarantees that loop_ is set before the destructor can use it.
  FakePolkitAuthority(std::vector<std::string> actions, CheckAnswer answer,
                      std::chrono::milliseconds listing_delay = std::chrono::milliseconds(0))
      : actions_(std::move(actions)), answer_(answer), listing_delay_(listing_delay), thread_([this] { serve(); }) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return state_ != State::Starting; });
  }
  ~FakePolkitAuthority() {
    // The state is settled by callbacks of the running loop, so by now the loop runs and this quit
    // cannot be lost. The thread then cleans up, and the join keeps the members alive until it is
    // done.
    g_main_loop_quit(loop_);
    thread_.join();
  }

  bool serving() {
    std::lock_guard lock(mutex_);
    return state_ == State::Serving;
  }
  // Returns a copy taken under the lock, as the authority's thread may append while a test is
  // looking.
  std::vector<AuthorizationCheck> checks() {
    std::lock_guard lock(mutex_);
    return checks_;
  }
  std::vector<CheckCancellation> cancellations() {
    std::lock_guard lock(mutex_);
    return cancellations_;
  }
  int listings_asked() {
    std::lock_guard lock(mutex_);
    return listings_asked_;
  }

 private:
  enum class State { Starting, Serving, Failed };

  // Body of the authority's thread: sets up the bus objects, runs the loop until the destructor
  // quits it, then undoes everything in an order that still lets the last replies out.
  void serve() {
    GMainContext* context = g_main_context_new();
    // GDBus delivers method calls and name callbacks to the context that was the thread's default
    // at registration. Pushing it first brings them all to this thread, which is why held_ needs
    // no lock.
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kAuthorityXml, nullptr);
    static const GDBusInterfaceVTable vtable{&FakePolkitAuthority::on_method, nullptr, nullptr, {}};
    guint object = 0;
    guint owner = 0;
    if (connection != nullptr && node != nullptr) {
      // The object is registered before the name is requested, so a client that sees the name
      // owned also finds the object there.
      object = g_dbus_connection_register_object(connection, "/org/freedesktop/PolicyKit1/Authority",
                                                 node->interfaces[0], &vtable, this, nullptr, nullptr);
      // If another connection already owns the name, this one is queued and on_name_lost is
      // called, which settles the state as Failed instead of leaving the constructor waiting.
      owner = g_bus_own_name_on_connection(connection, "org.freedesktop.PolicyKit1", G_BUS_NAME_OWNER_FLAGS_NONE,
                                           &FakePolkitAuthority::on_name_acquired,
                                           &FakePolkitAuthority::on_name_lost, this, nullptr);
    } else {
      // From inside the running loop, so that the destructor's quit cannot come before it runs.
      GSource* failed = g_idle_source_new();
      g_source_set_callback(
          failed,
          [](gpointer self) {
            static_cast<FakePolkitAuthority*>(self)->settle(State::Failed);
            return G_SOURCE_REMOVE;
          },
          this, nullptr);
      g_source_attach(failed, context);
      // The context holds its own reference after the attach, so this one can go.
      g_source_unref(failed);
    }
    g_main_loop_run(loop_);
    // A caller still waiting on a held check gets an error here and does not wait for its timeout.
    // Returning the error also gives up the invocation, so the list is cleared without freeing
    // anything.
    for (auto& [check, invocation] : held_) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.PolicyKit1.Error.Failed", "gone");
    }
    held_.clear();
    // Zero means the step was never reached, as when there was no connection.
    if (owner != 0) g_bus_unown_name(owner);
    if (object != 0) g_dbus_connection_unregister_object(connection, object);
    // Pushes out the replies queued above before the reference to the connection is dropped.
    if (connection != nullptr) g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    // Let the release of the name reach the bus before the next authority asks for it.
    while (g_main_context_iteration(context, FALSE)) {
    }
    if (node != nullptr) g_dbus_node_info_unref(node);
    if (connection != nullptr) g_object_unref(connection);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  void settle(State state) {
    std::lock_guard lock(mutex_);
    // The first outcome stands: losing the name after Serving does not turn the state into Failed.
    if (state_ == State::Starting) state_ = state;
    changed_.notify_all();
  }
  static void on_name_acquired(GDBusConnection*, const gchar*, gpointer self) {
    static_cast<FakePolkitAuthority*>(self)->settle(State::Serving);
  }
  static void on_name_lost(GDBusConnection*, const gchar*, gpointer self) {
    static_cast<FakePolkitAuthority*>(self)->settle(State::Failed);
  }

  // Runs on the authority's thread for each call. The mutex is taken just around the records that
  // the tests read, and not while replying.
  static void on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakePolkitAuthority*>(data);
    if (g_strcmp0(method, "EnumerateActions") == 0) {
      {
        std::lock_guard lock(self->mutex_);
        // Counted when the request arrives, before any delay, so a test can tell that a listing is
        // under way.
        ++self->listings_asked_;
      }
      if (self->listing_delay_.count() > 0) {
        // A timer leaves the loop free for other calls. With a delay of 3 s, three listings asked
        // together are counted at once; sleeping here would count them at about 0, 3 and 6 s.
        GSource* later = g_timeout_source_new(static_cast<guint>(self->listing_delay_.count()));
        // The callback owns the ListingDue and frees it when the timer fires.
        g_source_set_callback(later, &FakePolkitAuthority::on_listing_due, new ListingDue{self, invocation}, nullptr);
        g_source_attach(later, g_main_context_get_thread_default());
        g_source_unref(later);
        return;
      }
      self->list_actions(invocation);
      return;
    }
    if (g_strcmp0(method, "CancelCheckAuthorization") == 0) {
      const gchar* id = nullptr;
      // The & in the format borrows the string from parameters; the push below copies it.
      g_variant_get(parameters, "(&s)", &id);
      {
        std::lock_guard lock(self->mutex_);
        self->cancellations_.push_back({sender, id});
      }
      // As polkit does: the check of that caller with that id ends as cancelled.
      for (auto held = self->held_.begin(); held != self->held_.end(); ++held) {
        // Both must match, since an id has meaning only for the caller that chose it. The erase
        // makes the iterator invalid, so the loop has to stop there.
        if (held->first.caller == sender && held->first.cancellation_id == id) {
          g_dbus_method_invocation_return_dbus_error(held->second, "org.freedesktop.PolicyKit1.Error.Cancelled",
                                                     "cancelled");
          self->held_.erase(held);
          break;
        }
      }
      // The held check has had its error by now; this empty reply answers the cancel call itself.
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    // CheckAuthorization is the one method left here.
    AuthorizationCheck check;
    check.caller = sender;
    GVariant* subject = g_variant_get_child_value(parameters, 0);
    const gchar* kind = nullptr;
    GVariant* subject_details = nullptr;
    // The kind is borrowed from subject while the details are a new reference, so the strings are
    // copied or compared before the two unrefs below.
    g_variant_get(subject, "(&s@a{sv})", &kind, &subject_details);
    check.subject_kind = kind;
    const gchar* name = nullptr;
    // A subject without a name, or with one that is not a string, gives false.
    check.subject_is_caller = g_variant_lookup(subject_details, "name", "&s", &name) && g_strcmp0(name, sender) == 0;
    g_variant_unref(subject_details);
    g_variant_unref(subject);
    const gchar* action = nullptr;
    GVariant* details = nullptr;
    const gchar* cancellation = nullptr;
    // The null skips the subject, which was unpacked above.
    g_variant_get(parameters, "(@(sa{sv})&s@a{ss}u&s)", nullptr, &action, &details, &check.flags, &cancellation);
    check.action_id = action;
    check.cancellation_id = cancellation;
    check.detail_count = g_variant_n_children(details);
    g_variant_unref(details);
    {
      std::lock_guard lock(self->mutex_);
      // Recorded before the answer goes out, so a client that has its reply can count on finding
      // its check in the list.
      self->checks_.push_back(check);
    }
    if (self->answer_ == CheckAnswer::Never) {
      self->held_.emplace_back(check, invocation);  // answered only by a cancel, or at the end
      return;
    }
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("((bb@a{ss}))", self->answer_ == CheckAnswer::Authorized, FALSE,
                                  g_variant_new_array(G_VARIANT_TYPE("{ss}"), nullptr, 0)));
  }

  struct ListingDue {
    FakePolkitAuthority* authority;
    GDBusMethodInvocation* invocation;
  };
  static gboolean on_listing_due(gpointer data) {
    // Takes ownership, so the request is freed on return, and the source is removed so that it
    // fires once.
    std::unique_ptr<ListingDue> due(static_cast<ListingDue*>(data));
    due->authority->list_actions(due->invocation);
    return G_SOURCE_REMOVE;
  }
  void list_actions(GDBusMethodInvocation* invocation) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("a(ssssssuuua{ss})"));
    for (const auto& id : actions_) {
      g_variant_builder_add(&actions, "(ssssssuuu@a{ss})", id.c_str(), "", "", "Quillora", "", "", 0u, 0u, 0u,
                            g_variant_new_array(G_VARIANT_TYPE("{ss}"), nullptr, 0));
    }
    // Building the reply consumes the builder, so there is nothing left to clear.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ssssssuuua{ss}))", &actions));
  }

  std::vector<std::string> actions_;
  CheckAnswer answer_;
  std::chrono::milliseconds listing_delay_;
  int listings_asked_ = 0;
  // Checks left unanswered, touched only on the authority's own thread.
  std::vector<std::pair<AuthorizationCheck, GDBusMethodInvocation*>> held_;
  std::vector<CheckCancellation> cancellations_;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::Starting;
  std::vector<AuthorizationCheck> checks_;
  // Declared last because members are built in this order: the thread starts using the others as
  // soon as it exists.
  std::thread thread_;
};

// Taken from the verifier's own table, so a new prompt action is known to the fake without a
// change here.
std::vector<std::string> all_actions() {
  std::vector<std::string> ids;
  for (const auto& action : polkit_prompt_actions()) ids.emplace_back(action.action_id);
  return ids;
}

// DBUS_SESSION_BUS_ADDRESS must be set, as a std::string cannot be built from null; the tests call
// this after requiring the keyring session.
std::string session_bus() { return std::getenv("DBUS_SESSION_BUS_ADDRESS"); }

TEST(PolkitConsentVerifier, IsAvailableOnlyWhenPolkitKnowsEveryActionOfOurs) {
  QUILLORA_REQUIRE_KEYRING_SESSION();
  // One verifier lives through all three situations, so an answer remembered from the first call
  // would fail the later checks.
  PolkitConsentVerifier verifier(session_bus());
  EXPECT_EQ(verifier.check_available(), false);  // nobody owns polkit's name on this bus
  {
    auto actions = all_actions();
    actions.pop_back();
    // The block ends this authority, and with it its hold on the name, before the next one asks
    // for it.
    FakePolkitAuthority authority(actions, CheckAnswer::Authorized);
    ASSERT_TRUE(authority.serving());
    EXPECT_EQ(verifier.check_available(), false);
    EXPECT_EQ(code_of(verifier.request_consent("Confirma tu identidad para desbloquear Quillora")),
              "WINDOWS_HELLO_UNAVAILABLE");
    // The request failed at the missing action, before a check was sent.
    EXPECT_TRUE(authority.checks().empty());
  }
  FakePolkitAuthority authority(all_actions(), CheckAnswer::Authorized);
  ASSERT_TRUE(authority.serving());
  EXPECT_EQ(verifier.check_available(), true);
}

TEST(PolkitConsentVerifier, AsksForTheActionOfEachPromptAsThisProcess) {
  QUILLORA_REQUIRE_KEYRING_SESSION();
  FakePolkitAuthority authority(all_actions(), CheckAnswer::Authorized);
  ASSERT_TRUE(authority.serving());
  PolkitConsentVerifier verifier(session_bus());
  // The prompt text picks the action, and a text with no action of its own falls back to the
  // general confirm action.
  const std::pair<std::string_view, std::string_view> prompts[] = {
      {kEnableWindowsHelloPrompt, "com.quillora.desktop.windows-hello.enable"},
      {"Confirma tu identidad para desbloquear Quillora", "com.quillora.desktop.windows-hello.unlock"},
      {"Confirma tu identidad para revelar información bancaria", "com.quillora.desktop.windows-hello.reveal-bank-secret"},
      {"Confirma tu identidad para copiar información bancaria", "com.quillora.desktop.windows-hello.copy-bank-secret"},
      {"Un texto sin acción propia", "com.quillora.desktop.windows-hello.confirm"},
  };
  for (const auto& [prompt, action] : prompts) EXPECT_EQ(code_of(verifier.request_consent(prompt)), "ok") << prompt;
  const auto checks = authority.checks();
  // The loop below indexes prompts by check, so the counts must agree before it runs.
  ASSERT_EQ(checks.size(), std::size(prompts));
  for (std::size_t i = 0; i < checks.size(); ++i) {
    EXPECT_EQ(checks[i].action_id, prompts[i].second);
    EXPECT_EQ(checks[i].subject_kind, "system-bus-name");
    EXPECT_TRUE(checks[i].subject_is_caller);
    EXPECT_EQ(checks[i].flags, 1u);  // the user may be asked
    EXPECT_EQ(checks[i].detail_count, 0u);  // polkit refuses details from untrusted callers
  }
}

TEST(PolkitConsentVerifier, ANotAuthorizedAnswerIsAFailedVerification) {
  QUILLORA_REQUIRE_KEYRING_SESSION();
  FakePolkitAuthority authority(all_actions(), CheckAnswer::NotAuthorized);
  ASSERT_TRUE(authority.serving());
  PolkitConsentVerifier verifier(session_bus());
  // A refusal has a code of its own, apart from the WINDOWS_HELLO_UNAVAILABLE given when an action
  // is missing.
  EXPECT_EQ(code_of(verifier.request_consent(kEnableWindowsHelloPrompt)), "WINDOWS_HELLO_FAILED");
}

// A lock that came while the request was on its way found nothing to cancel: the request, no longer
// wanted, fails before polkit is asked, so no prompt outlives the lock.
TEST(PolkitConsentVerifier, ARequestNoLongerWantedAsksPolkitNothing) {
  QUILLORA_REQUIRE_KEYRING_SESSION();
  // With Never, a check sent by mistake would stay open, so the wait below would time out and show
  // it.
  FakePolkitAuthority authority(all_actions(), CheckAnswer::Never);
  ASSERT_TRUE(authority.serving());
  PolkitConsentVerifier verifier(session_bus());
  auto consent = std::async(std::launch::async, [&] {
    return verifier.request_consent(kEnableWindowsHelloPrompt, [] { return false; });
  });
  const bool answered = consent.wait_for(5s) == std::future_status::ready;
  // The future of std::async waits for its task when destroyed, so a request still pending would
  // hang the test.
  if (!answered) verifier.cancel_pending();  // so the test ends
  ASSERT_TRUE(answered) << "the prompt was shown";
  EXPECT_EQ(code_of(consent.get()), "WINDOWS_HELLO_FAILED");
  EXPECT_TRUE(authority.checks().empty());
}

// A lock cancels a prompt nobody answers: polkit is asked, by the check's own caller and with the
// check's cancellation id, to take the agent's prompt away, and the request fails at once.
TEST(PolkitConsentVerifier, ACancelTakesAPromptLeftOpenAwayAndFailsTheRequest) {
  QUILLORA_REQUIRE_KEYRING_SESSION();
  // Declared before the future, so it outlives the task that uses it by reference.
  PolkitConsentVerifier verifier(session_bus());
  std::future<Result<void>> consent;
  // Ended first, it answers a check still held: a failed check ends the test instead of hanging it.
  FakePolkitAuthority authority(all_actions(), CheckAnswer::Never);
  ASSERT_TRUE(authority.serving());
  verifier.cancel_pending();  // with nothing pending: a request made afterwards waits as usual

  consent = std::async(std::launch::async, [&] { return verifier.request_consent(kEnableWindowsHelloPrompt); });
  // Polls for up to 5 s, 500 steps of 10 ms, because the check arrives on another thread.
  for (int i = 0; i < 500 && authority.checks().empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(authority.checks().size(), 1u);
  EXPECT_EQ(consent.wait_for(200ms), std::future_status::timeout) << "the prompt waits for its answer";

  verifier.cancel_pending();
  ASSERT_EQ(consent.wait_for(1s), std::future_status::ready);
  EXPECT_EQ(code_of(consent.get()), "WINDOWS_HELLO_FAILED");
  // The request may fail before the cancellation has reached the authority, so this has to be
  // waited for separately.
  for (int i = 0; i < 500 && authority.cancellations().empty(); ++i) std::this_thread::sleep_for(10ms);
  const auto cancellations = authority.cancellations();
  ASSERT_EQ(cancellations.size(), 1u);
  const AuthorizationCheck check = authority.checks().front();
  // An empty id would leave polkit nothing to match a cancellation with.
  EXPECT_FALSE(check.cancellation_id.empty());
  EXPECT_EQ(cancellations[0].cancellation_id, check.cancellation_id);
  EXPECT_EQ(cancellations[0].caller, check.caller);
}

// Quick unlock's status asks polkit to list its actions, which a busy polkit may take seconds to
// do: the settings ask it before taking the session lock, so a lock does not wait for polkit.
TEST(PolkitConsentVerifier, AnAuthorityThatAnswersSlowlyHoldsUpNoLock) {
  QUILLORA_REQUIRE_KEYRING_SESSION();
  FakePolkitAuthority authority(all_actions(), CheckAnswer::Authorized, 3s);
  ASSERT_TRUE(authority.serving());
  testing::VaultServiceFixture f;
  // The process id keeps runs at the same time from sharing a state file.
  const auto state = std::filesystem::temp_directory_path() / ("quillora-hello-" + std::to_string(::getpid()) + ".json");
  VaultService service{VaultServicePorts{
      f.repository, f.cipher, f.clipboard, f.transfer_cipher, f.file_dialogs, f.backups, f.storage, f.watcher,
      std::make_shared<WindowsHelloService>(state, std::make_shared<PolkitConsentVerifier>(session_bus()),
                                            std::make_shared<testing::FakeUnlockMaterialProtector>()),
      f.utc_clock, f.monotonic_clock, f.random, f.hasher}};
  ASSERT_TRUE(service.create_vault(testing::VaultServiceFixture::kPassword));

  // Declared after the authority and the service, so if an assertion ends the test, these futures
  // finish while both still exist.
  std::vector<std::future<bool>> reads;
  for (int i = 0; i < 3; ++i) {
    reads.push_back(std::async(std::launch::async, [&] { return service.get_vault_settings().has_value(); }));
  }
  for (int i = 0; i < 500 && authority.listings_asked() < 3; ++i) std::this_thread::sleep_for(10ms);
  // All three reads must be waiting on polkit when the lock comes; otherwise it could succeed
  // without having met a read in progress.
  ASSERT_EQ(authority.listings_asked(), 3);
  auto locked = std::async(std::launch::async, [&] { return service.lock_vault(); });
  // The listings take 3 s, so a read holding the session lock meanwhile would keep this from being
  // ready within 1 s.
  EXPECT_EQ(locked.wait_for(1s), std::future_status::ready) << "the lock waited for polkit";
  EXPECT_TRUE(locked.get());
  for (auto& read : reads) EXPECT_FALSE(read.get()) << "the settings read after the lock answers VaultLocked";
}

}  // namespace
}  // namespace quillora
