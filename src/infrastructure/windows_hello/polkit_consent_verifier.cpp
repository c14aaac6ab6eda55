#include "infrastructure/windows_hello/polkit_consent_verifier.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

namespace quillora {
namespace {

constexpr PolkitPromptAction kActions[] = {
    {"Confirma tu identidad para habilitar Windows Hello en Quillora", "com.quillora.desktop.windows-hello.enable"},
    {"Confirma tu identidad para desbloquear Quillora", "com.quillora.desktop.windows-hello.unlock"},
    {"Confirma tu identidad para revelar información bancaria", "com.quillora.desktop.windows-hello.reveal-bank-secret"},
    {"Confirma tu identidad para copiar información bancaria", "com.quillora.desktop.windows-hello.copy-bank-secret"},
    {"Confirma tu identidad en Quillora", kPolkitGeneralActionId},
};

constexpr const char* kAuthorityName = "org.freedesktop.PolicyKit1";
constexpr const char* kAuthorityPath = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* kAuthorityInterface = "org.freedesktop.PolicyKit1.Authority";
constexpr guint32 kAllowUserInteraction = 1;
// polkit keeps cancellation ids apart per caller, and every check is asked on a connection (so a bus
// name) of its own: one id serves them all.
constexpr const char* kCancellationId = "quillora-consent";
// polkit may first have to be started by the bus.
constexpr int kEnumerateTimeoutMs = 15000;

AppError unavailable() { return AppError(AppErrorKind::WindowsHelloUnavailable); }
AppError failed() { return AppError(AppErrorKind::WindowsHelloFailed); }

// A connection of our own to polkit's bus, with a main context of its own pushed on this thread
// for its lifetime, so nothing of it is dispatched by the desktop's main loop.
class PrivateBusConnection {
 public:
  PrivateBusConnection(const std::string& bus_address, GCancellable* cancellable) : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
    gchar* address = bus_address.empty() ? g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, cancellable, nullptr)
                                         : g_strdup(bus_address.c_str());
    if (address != nullptr) {
      const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
      connection_ = g_dbus_connection_new_for_address_sync(address, flags, nullptr, cancellable, nullptr);
      g_free(address);
    }
  }
  ~PrivateBusConnection() {
    if (connection_ != nullptr) {
      // A close does not flush what is still queued, and a cancel of the check may be among it.
      g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  PrivateBusConnection(const PrivateBusConnection&) = delete;
  PrivateBusConnection& operator=(const PrivateBusConnection&) = delete;

  GDBusConnection* get() const noexcept { return connection_; }

 private:
  GMainContext* context_;
  GDBusConnection* connection_ = nullptr;
};

// Whether polkit answers on `connection` and knows every action of ours.
bool actions_registered(GDBusConnection* connection, GCancellable* cancellable) {
  GVariant* reply = g_dbus_connection_call_sync(connection, kAuthorityName, kAuthorityPath, kAuthorityInterface,
                                                "EnumerateActions", g_variant_new("(s)", ""),
                                                G_VARIANT_TYPE("(a(ssssssuuua{ss}))"), G_DBUS_CALL_FLAGS_NONE,
                                                kEnumerateTimeoutMs, cancellable, nullptr);
  if (reply == nullptr) return false;
  std::set<std::string, std::less<>> known;
  GVariant* actions = g_variant_get_child_value(reply, 0);
  const gsize count = g_variant_n_children(actions);
  for (gsize i = 0; i < count; ++i) {
    GVariant* action = g_variant_get_child_value(actions, i);
    const gchar* id = nullptr;
    g_variant_get_child(action, 0, "&s", &id);
    if (id != nullptr) known.emplace(id);
    g_variant_unref(action);
  }
  g_variant_unref(actions);
  g_variant_unref(reply);
  return std::ranges::all_of(kActions, [&](const PolkitPromptAction& a) { return known.contains(a.action_id); });
}

// The subject is our connection's unique bus name: polkit finds the process and user behind it
// itself, so no process id can be reused in between.
GVariant* subject_of(GDBusConnection* connection) {
  GVariantBuilder details;
  g_variant_builder_init(&details, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&details, "{sv}", "name", g_variant_new_string(g_dbus_connection_get_unique_name(connection)));
  return g_variant_new("(sa{sv})", "system-bus-name", &details);
}

}  // namespace

// A request_consent under way, as cancel_pending reaches it.
struct PolkitConsentVerifier::PendingCheck {
  PendingCheck() = default;
  PendingCheck(const PendingCheck&) = delete;
  PendingCheck& operator=(const PendingCheck&) = delete;
  ~PendingCheck() {
    if (connection != nullptr) g_object_unref(connection);
    g_object_unref(cancellable);
  }

  GCancellable* cancellable = g_cancellable_new();  // ends every wait of the request at once
  GDBusConnection* connection = nullptr;            // a reference of its own, once the check is asked
};

// Keeps a check in the verifier's list of pending ones for its lifetime.
class PolkitConsentVerifier::PendingCheckEntry {
 public:
  PendingCheckEntry(PolkitConsentVerifier& verifier, PendingCheck& check) : verifier_(verifier), check_(check) {
    std::lock_guard lock(verifier_.pending_mutex_);
    verifier_.pending_.push_back(&check_);
  }
  ~PendingCheckEntry() {
    std::lock_guard lock(verifier_.pending_mutex_);
    std::erase(verifier_.pending_, &check_);
  }
  PendingCheckEntry(const PendingCheckEntry&) = delete;
  PendingCheckEntry& operator=(const PendingCheckEntry&) = delete;

 private:
  PolkitConsentVerifier& verifier_;
  PendingCheck& check_;
};

std::span<const PolkitPromptAction> polkit_prompt_actions() noexcept { return kActions; }

std::string_view PolkitConsentVerifier::action_for(std::string_view message) noexcept {
  for (const PolkitPromptAction& action : kActions) {
    if (action.message == message) return action.action_id;
  }
  return kPolkitGeneralActionId;
}

PolkitConsentVerifier::PolkitConsentVerifier(std::string bus_address) : bus_address_(std::move(bus_address)) {}

Result<bool> PolkitConsentVerifier::check_available() {
  PrivateBusConnection connection(bus_address_, nullptr);
  return connection.get() != nullptr && actions_registered(connection.get(), nullptr);
}

Result<void> PolkitConsentVerifier::request_consent(std::string_view message, const ConsentStillWanted& still_wanted) {
  PendingCheck check;
  const PendingCheckEntry entry(*this, check);  // from here on, cancel_pending ends this request
  PrivateBusConnection connection(bus_address_, check.cancellable);
  if (connection.get() == nullptr || !actions_registered(connection.get(), check.cancellable)) {
    return std::unexpected(g_cancellable_is_cancelled(check.cancellable) ? failed() : unavailable());
  }
  {
    // Under cancel_pending's lock: a cancel from here on reaches this check by its connection, and one
    // that came before it was listed left the cancellable alone but changed what still_wanted reads.
    std::lock_guard lock(pending_mutex_);
    if (g_cancellable_is_cancelled(check.cancellable)) return std::unexpected(failed());
    if (still_wanted && !still_wanted()) return std::unexpected(failed());
    check.connection = G_DBUS_CONNECTION(g_object_ref(connection.get()));
  }

  const std::string action_id(action_for(message));
  GVariantBuilder details;  // only trusted callers may give details, so the policy carries the text
  g_variant_builder_init(&details, G_VARIANT_TYPE("a{ss}"));
  GVariant* arguments = g_variant_new("(@(sa{sv})sa{ss}us)", subject_of(connection.get()), action_id.c_str(),
                                      &details, kAllowUserInteraction, kCancellationId);
  // No time limit: the user may take minutes to answer the agent's prompt, unless it is cancelled.
  GVariant* reply = g_dbus_connection_call_sync(connection.get(), kAuthorityName, kAuthorityPath, kAuthorityInterface,
                                                "CheckAuthorization", arguments, G_VARIANT_TYPE("((bba{ss}))"),
                                                G_DBUS_CALL_FLAGS_NONE, G_MAXINT, check.cancellable, nullptr);
  if (reply == nullptr) return std::unexpected(failed());
  gboolean authorized = FALSE;
  gboolean challenge = FALSE;
  g_variant_get(reply, "((bb@a{ss}))", &authorized, &challenge, nullptr);
  g_variant_unref(reply);
  if (!authorized) return std::unexpected(failed());
  return {};
}

void PolkitConsentVerifier::cancel_pending() {
  std::lock_guard lock(pending_mutex_);
  for (PendingCheck* check : pending_) {
    if (g_cancellable_is_cancelled(check->cancellable)) continue;
    // polkit's own cancel makes the agent take its prompt away; our wait for the answer ends at once
    // by the cancellable, and the cancel is sent before the request's connection closes. No answer
    // is awaited.
    if (check->connection != nullptr) {
      g_dbus_connection_call(check->connection, kAuthorityName, kAuthorityPath, kAuthorityInterface,
                             "CancelCheckAuthorization", g_variant_new("(s)", kCancellationId), nullptr,
                             G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }
    g_cancellable_cancel(check->cancellable);
  }
}

}  // namespace quillora
