/*
 * Routes a named call to its table entry and runs it, either posted to the main thread or here on
 * the calling thread. handle builds a CommandRoad over the call and lets the entry's function
 * decode the request and queue a job. mark_arrival, handle and refuses_unread share one number,
 * the count of session ends begun when the call arrived; a different count later means a lock has
 * overtaken the call.
 */
#include "interface/desktop/command_dispatcher.hpp"

#include <array>

#include "interface/desktop/command_table.hpp"

namespace quillora {

namespace {

constexpr std::size_t kCommandCount = 57;

const std::array<std::string_view, kCommandCount>& names() {
  static const auto table = [] {
    std::array<std::string_view, kCommandCount> out{};
    const auto entries = command_table();
    // The index is bounded by this array, not by the table, so a table shorter than 57 would be
    // read past its end.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = entries[i].name;
    return out;
  }();
  return table;
}

}  // namespace

std::string state_not_managed_text(std::string_view command) {
  std::string text = "state not managed for field `state` on command `";
  text.append(command).append("`. You must call `.manage()` before using this command");
  return text;
}

std::span<const std::string_view> CommandDispatcher::command_names() noexcept { return names(); }

bool CommandDispatcher::is_command(std::string_view name) noexcept { return find_command(name) != nullptr; }

bool CommandDispatcher::handle(CommandCall& call, CommandResponder& responder, AppHandle& app) {
  const CommandEntry* entry = find_command(call.name);
  if (entry == nullptr) return false;
  try {
    if (entry->thread == CommandThread::Main) {
      app.post_to_main([entry, &app, arguments = std::move(call.arguments_json),
                        responder = std::move(responder)]() mutable {
        CommandRoad road(entry->name, arguments, responder, app, nullptr);
        entry->run(road);
      });
      return true;
    }
    // Held until the handler returns, because the road keeps only a raw pointer to the state.
    const std::shared_ptr<const AppState> state = state_.load();
    if (!state) {
      reject_with_text(responder, state_not_managed_text(entry->name));
      return true;
    }
    CommandRoad road(entry->name, call.arguments_json, responder, app, state.get(), call.arrival_mark);
    entry->run(road);
  } catch (...) {
    // Memory exhausted while decoding, or no thread for the job: the call still gets its one answer.
    if (!responder.answered()) reject_backend_task_failed(responder);
  }
  return true;
}

std::uint64_t CommandDispatcher::mark_arrival() const {
  // Before the state is managed no vault can have been locked: none has been opened.
  const std::shared_ptr<const AppState> state = state_.load();
  return state ? state->vault_service->session_ends_begun() : 0;
}

bool CommandDispatcher::reads_ahead(std::string_view command) const { return command == "lock_vault"; }

bool CommandDispatcher::refuses_unread(std::string_view command, std::uint64_t arrival_mark,
                                       CommandResponder& responder) {
  const CommandEntry* entry = find_command(command);
  // The window commands carry the default AfterLock::Refused, so the thread test is what keeps a
  // lock from refusing them here.
  if (entry == nullptr || entry->thread != CommandThread::Task || entry->after_lock != AfterLock::Refused) return false;
  const std::shared_ptr<const AppState> state = state_.load();
  // With mark 2 on arrival and 3 ends begun by now the call is refused; with 2 still, false leaves
  // it to be handled.
  if (!state || state->vault_service->session_ends_begun() == arrival_mark) return false;
  try {
    reject_with_error(responder, AppError(AppErrorKind::VaultLocked));
  } catch (...) {
    // Out of memory: the responder's own drop answers the call.
  }
  return true;
}

}  // namespace quillora
