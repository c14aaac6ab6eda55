#pragma once
// The seam between the desktop shell and the program's own commands.
//
// The shell knows no command of the program: start-up registers one CommandHandler, and the shell
// hands it every call from a page that is not one of the shell's own commands. Every call ends in
// exactly one answer, given through its CommandResponder; a responder dropped without an answer
// answers a plain-text failure by itself, so a page never waits forever.
//
// Header-only and free of toolkit types: the dispatcher and its tests use it without a display.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/secret_memory.hpp"

namespace quillora {

class AppHandle;

// One call from a page, as the shell received it.
struct CommandCall {
  std::string name;              // exactly as the page sent it
  SecretString arguments_json;   // the argument object as JSON text; may hold passwords
  std::string window_label;      // the calling window: "main" or "spotlight"
  // What CommandHandler::mark_arrival answered as the call arrived; none when nobody asked.
  std::optional<std::uint64_t> arrival_mark = std::nullopt;
};

enum class CommandOutcome : std::uint8_t { Success, Failure };

// Where answers go. The shell's implementation carries them to the calling page on the main
// thread; tests record them.
// Thread safety: deliver may be called from any thread at once.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  // Takes the one answer of call `call_id`: on Success, `json` is the answer's JSON value; on
  // Failure, the failure's JSON value (an ErrorObject, or a JSON string for a refusal). Must not
  // block.
  virtual void deliver(std::uint64_t call_id, CommandOutcome outcome, SecretString json) = 0;
  // Whether anyone still waits for the answer of call `call_id`: false once its page has gone (its
  // web process ended, say). Must not block.
  virtual bool awaits(std::uint64_t /*call_id*/) const { return true; }
};

// The right and the duty to answer one call, once. Move-only; may travel to any thread; used by
// one thread at a time.
class CommandResponder {
 public:
  // The failure a page receives when a call's responder is dropped unanswered (a JSON string).
  static constexpr std::string_view kDroppedAnswer = "\"The command ended without an answer.\"";

  CommandResponder() = default;
  CommandResponder(std::shared_ptr<ReplySink> sink, std::uint64_t call_id)
      : sink_(std::move(sink)), call_id_(call_id) {}
  CommandResponder(const CommandResponder&) = delete;
  CommandResponder& operator=(const CommandResponder&) = delete;
  CommandResponder(CommandResponder&& other) noexcept
      : sink_(std::exchange(other.sink_, nullptr)), call_id_(other.call_id_) {}
  CommandResponder& operator=(CommandResponder&& other) noexcept {
    if (this != &other) {
      drop();
      sink_ = std::exchange(other.sink_, nullptr);
      call_id_ = other.call_id_;
    }
    return *this;
  }
  ~CommandResponder() { drop(); }

  // Answers with the JSON value `answer_json`. A second answer is ignored.
  void resolve(SecretString answer_json) { finish(CommandOutcome::Success, std::move(answer_json)); }
  // Fails the call with the JSON value `failure_json`. A second answer is ignored.
  void reject(SecretString failure_json) { finish(CommandOutcome::Failure, std::move(failure_json)); }

  bool answered() const noexcept { return sink_ == nullptr; }
  // Whether the answer is still awaited: not yet given, and its page still there. Work for a call
  // nobody awaits any more need not be done.
  bool awaited() const { return sink_ != nullptr && sink_->awaits(call_id_); }
  std::uint64_t call_id() const noexcept { return call_id_; }

 private:
  void finish(CommandOutcome outcome, SecretString json) {
    if (auto sink = std::exchange(sink_, nullptr)) sink->deliver(call_id_, outcome, std::move(json));
  }
  void drop() noexcept {
    if (sink_ == nullptr) return;
    try {
      finish(CommandOutcome::Failure, SecretString(kDroppedAnswer));
    } catch (...) {
      // Out of memory while unwinding: the page's call stays open rather than the process ending.
    }
  }

  std::shared_ptr<ReplySink> sink_;
  std::uint64_t call_id_ = 0;
};

// The program's commands, registered once with the shell.
class CommandHandler {
 public:
  virtual ~CommandHandler() = default;
  // Called for every call that is not one of the shell's own commands, on a worker thread of the
  // shell's pool, one call at a time in the order the pages made them: never on the main thread,
  // so reading a large request does not hold up the windows. Toolkit work goes through
  // AppHandle::post_to_main.
  // Returns false, leaving `responder` untouched, when `call.name` names none of its commands; the
  // shell then fails the call with "Command <name> not found". Returns true once it has taken the
  // call, answered at once or later (from any thread) through `responder`, which it may move out.
  // Must not block: blocking work goes to AppHandle::spawn_blocking.
  virtual bool handle(CommandCall& call, CommandResponder& responder, AppHandle& app) = 0;

  // Asked on the main thread as each call arrives, in the order the pages made them, before anything
  // of the call is read; handed back with the call (CommandCall::arrival_mark). Must not block.
  virtual std::uint64_t mark_arrival() const { return 0; }
  // Whether calls of `command` are read ahead of every call still waiting to be read (the lock of
  // the vault, which must take effect whatever a page queued before it). Any thread; must not block.
  virtual bool reads_ahead(std::string_view /*command*/) const { return false; }
  // Answers, through `responder`, a call of `command` marked `arrival_mark` that it would refuse
  // whatever the rest of the call holds (one made before the vault was locked), and says so: the
  // call is then not read at all. Off the main thread, before the call is read; must not block.
  virtual bool refuses_unread(std::string_view /*command*/, std::uint64_t /*arrival_mark*/,
                              CommandResponder& /*responder*/) {
    return false;
  }
};

}  // namespace quillora
