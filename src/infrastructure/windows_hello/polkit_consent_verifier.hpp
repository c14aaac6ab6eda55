#pragma once
// Consent through the desktop's polkit authentication agent: CheckAuthorization, with user
// interaction, of one of our own actions for this process, on a private D-Bus connection of its own.
//
// polkit lets only trusted callers give a prompt text of their own, so each prompt text that the
// program shows has an action of its own whose policy carries that text (the policy file
// com.quillora.desktop.policy, installed into polkit's actions folder by the setup script); a text
// without one uses a general action. Every action asks the user to authenticate as themselves each
// time, never keeping an earlier answer, since every verification counts as one use.
//
// Where no bus, no polkit or not every action of ours can be found, check_available answers false
// (never an error), so quick unlock reads as unsupported.
//
// Thread safety: may be called from any thread at once. Each call opens its own connection with a
// main context of its own, so nothing waits for the desktop's main thread. request_consent waits,
// without a time limit, until the agent's prompt is answered or cancel_pending cancels the check
// (polkit's CancelCheckAuthorization, which takes the agent's prompt away).

#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "infrastructure/windows_hello/consent_verifier.hpp"

namespace quillora {

struct PolkitPromptAction {
  std::string_view message;
  std::string_view action_id;
};

inline constexpr std::string_view kPolkitGeneralActionId = "com.quillora.desktop.windows-hello.confirm";

// The actions of the policy file with their prompt texts, the general one last.
std::span<const PolkitPromptAction> polkit_prompt_actions() noexcept;

class PolkitConsentVerifier final : public ConsentVerifier {
 public:
  // `bus_address`: the D-Bus address where polkit's authority is found; empty for the system bus.
  explicit PolkitConsentVerifier(std::string bus_address = {});

  Result<bool> check_available() override;
  Result<void> request_consent(std::string_view message, const ConsentStillWanted& still_wanted = {}) override;
  void cancel_pending() override;

  // The action whose prompt shows `message`, or the general action.
  static std::string_view action_for(std::string_view message) noexcept;

 private:
  struct PendingCheck;
  class PendingCheckEntry;

  std::string bus_address_;
  std::mutex pending_mutex_;
  std::vector<PendingCheck*> pending_;  // the requests under way
};

}  // namespace quillora
