#pragma once
// The command dispatcher: the program's CommandHandler, registered once with the desktop shell.
//
// It knows the contract's 57 command names (compared exactly, case-sensitive, whole name) and runs
// each call down its road (command_road.hpp): 55 commands as tasks, decoded on the calling thread and
// worked on the blocking pool, and the two window commands, hide_spotlight_window and
// set_window_content_protection, posted whole to the main thread. An unknown name is left to the
// shell, which answers "Command <name> not found".
//
// The application state is managed separately from construction, because the shell registers the
// dispatcher before start-up has composed the state: until manage() has run, every task command is
// refused with the "state not managed" text.
//
// Thread safety: handle may run on any thread (the shell calls it off the main thread, so decoding
// a large request never holds up the windows), one call at a time; manage may be called from any
// thread, once.

#include <atomic>
#include <memory>
#include <string>
#include <span>
#include <string_view>

#include "interface/desktop/app_state.hpp"
#include "platform/command_handler.hpp"

namespace quillora {

class CommandDispatcher final : public CommandHandler {
 public:
  CommandDispatcher() = default;
  explicit CommandDispatcher(std::shared_ptr<const AppState> state) : state_(std::move(state)) {}

  // Hands the dispatcher the application state; later calls find it.
  void manage(std::shared_ptr<const AppState> state) { state_.store(std::move(state)); }

  bool handle(CommandCall& call, CommandResponder& responder, AppHandle& app) override;
  // The ends of a session begun so far (VaultService::session_ends_begun): a call is refused as a
  // lock refuses it when one has begun since it arrived.
  std::uint64_t mark_arrival() const override;
  // lock_vault.
  bool reads_ahead(std::string_view command) const override;
  // A call of a command that a lock refuses whatever its request (AfterLock::Refused), made before a
  // lock or a change of the master password that has begun since: VaultLocked.
  bool refuses_unread(std::string_view command, std::uint64_t arrival_mark, CommandResponder& responder) override;

  // The 57 names, in the contract's table order.
  static std::span<const std::string_view> command_names() noexcept;
  static bool is_command(std::string_view name) noexcept;

 private:
  std::atomic<std::shared_ptr<const AppState>> state_;
};

// "state not managed for field `state` on command `{name}`. You must call `.manage()` before using
// this command"
std::string state_not_managed_text(std::string_view command);

}  // namespace quillora
