#pragma once
// The command road: the one way every command handled as a task goes.
//
//   dispatcher (main thread) → handler: decode "request" → one job on the blocking pool → the use
//   case → the answer object, or the ErrorObject of its AppError, or "BACKEND_TASK_FAILED"
//
// A job that waits on the person (a file dialog, a consent prompt) is marked so by its handler and
// runs apart from the pool (AppHandle::spawn_awaiting_person), where it cannot hold a worker for
// minutes; so does a job that derives a key from a password (AppHandle::spawn_deriving_key), where a
// flood of them cannot hold up the calls that derive nothing; and the lock itself
// (AppHandle::spawn_urgent), which waits behind nothing queued.
//
// A call is a call made to the vault as it was when the page made it: when an end of the session (a
// lock, a change of the master password) begins between the call and the start of its job, the job
// does not run, and the call is refused as the lock refuses it (VaultLocked, or WindowsHelloFailed for
// a consent, as a prompt the lock cancelled). One that begins while the job runs stops it at its next
// step (VaultService::CallScope), and one that finds it waiting for a key derivation or a file read
// answers it at once. So a lock never waits for the calls made before it, and nothing they would
// read or change outlives it. Only the calls that neither read nor change the session say otherwise
// (unaffected_by_lock). A call whose page has gone meanwhile (its answer awaited no more) is not run
// either.
//
// A handler is one small function over a CommandRoad:
//
//   void unlock_vault(CommandRoad& call) {
//     auto request = call.take_request<dto::UnlockVaultRequest>();
//     if (!request) return;  // refused with the invalid-arguments text; no job runs
//     call.run_job([service = call.state().vault_service, request = std::move(*request)] {
//       return service->unlock_vault(request.master_password.view());
//     }, dto::write_session_result);
//   }
//
// Decoding runs inside the dispatcher, on the thread the shell calls it on (never the main thread: a
// request may be megabytes long), so a request that cannot be decoded never reaches the pool. Everything that may block
// runs in the job. The job owns what it was given (a shared reference to the service and the request
// object); it is destroyed as soon as the use case returns, which wipes the request's passwords,
// before the answer is written and given. Mapping and writing the answer run on the job's worker.
// A job that throws (a failing random source, a clock before 1970, memory exhausted), or that the
// pool drops without running it, answers "BACKEND_TASK_FAILED" (a job that a lock refuses answers
// that refusal instead); nothing else is affected, apart from a session lock the job held while
// unwinding, which stays poisoned.
//
// Thread safety: a CommandRoad lives on one thread for the duration of one dispatch; its jobs
// run on pool threads and answer through the call's responder, which any thread may use.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "domain/app_error.hpp"
#include "interface/desktop/app_state.hpp"
#include "interface/desktop/dto/answer_writers.hpp"
#include "interface/desktop/dto/request_decoder.hpp"
#include "platform/app_handle.hpp"
#include "platform/command_handler.hpp"
#include "support/json/json_value.hpp"
#include "support/secret_memory.hpp"

namespace quillora {

// ---- Answers -------------------------------------------------------------------------------------

// Fails the call with the ErrorObject of `error` ({"code":...,"message":...}).
void reject_with_error(CommandResponder& responder, const AppError& error);
// Fails the call with "BACKEND_TASK_FAILED" / "No fue posible completar la operación segura.".
void reject_backend_task_failed(CommandResponder& responder);
// Fails the call with a plain text (a JSON string): the refusals of undecodable requests.
void reject_with_text(CommandResponder& responder, std::string_view text);

// The answer duty of a job: answered once, by the job or by whoever answers for it sooner (an end
// of the session that overtakes the call, through early_failure), the later answer dropped; and, when
// nothing has answered once the job is destroyed (it threw, or the pool dropped it before it ran),
// with `unrun`, BACKEND_TASK_FAILED when it has none.
// Thread safety: the job and the holders of an early_failure may answer from any threads at once.
class JobAnswer {
 public:
  explicit JobAnswer(CommandResponder responder, std::optional<AppError> unrun = std::nullopt);
  JobAnswer(JobAnswer&&) noexcept = default;
  JobAnswer& operator=(JobAnswer&&) = delete;
  JobAnswer(const JobAnswer&) = delete;
  JobAnswer& operator=(const JobAnswer&) = delete;
  ~JobAnswer();

  bool awaited() const;
  void succeed(SecretString answer_json);
  void fail(const AppError& error);
  void fail_backend_task();
  // Fails the call with `error` when called, unless it is answered already.
  std::function<void()> early_failure(AppError error) const;

 private:
  struct Duty;
  std::shared_ptr<Duty> duty_;
};

// ---- The road ------------------------------------------------------------------------------------

class CommandRoad {
 public:
  // `state` is null only for the two window commands, which use none.
  // `ends_seen` is VaultService::session_ends_begun as the call arrived, when the shell read it then.
  CommandRoad(std::string_view name, const SecretString& arguments_json, CommandResponder& responder, AppHandle& app,
              const AppState* state, std::optional<std::uint64_t> ends_seen = std::nullopt);
  CommandRoad(const CommandRoad&) = delete;
  CommandRoad& operator=(const CommandRoad&) = delete;

  std::string_view name() const noexcept { return name_; }
  AppHandle& app() noexcept { return app_; }
  // REQUIRES: a command handled as a task (the dispatcher has the managed state).
  const AppState& state() const noexcept { return *state_; }
  CommandResponder& responder() noexcept { return responder_; }

  // The request object under the argument "request", or nothing after refusing the call with
  //   invalid args `request` for command `{name}`: {why}
  // where {why} is the decoding failure, or "command {name} missing required key request" when the
  // arguments are no JSON object or have no "request".
  template <dto::RequestObject R>
  std::optional<R> take_request() {
    std::optional<json::Value> request = find_request();
    if (!request) return std::nullopt;
    auto decoded = dto::decode_request<R>(*request);
    if (!decoded) {
      refuse_request(decoded.error().text.view());
      return std::nullopt;
    }
    return std::move(*decoded);
  }

  // The value under "request", or nothing after refusing the call as take_request does. For the
  // requests decoded by hand (the credential requests, which carry a kind tag).
  std::optional<json::Value> find_request();
  // Refuses the call with the invalid-arguments text around `failure`.
  void refuse_request(std::string_view failure);

  // The call's job neither reads nor changes the session (the vault's status, the lock itself, the
  // app preferences, the generator): it runs even when a lock began after the call was made.
  void unaffected_by_lock() noexcept { refused_after_lock_.reset(); }
  // The call's job only reads the vault (a list, a revealed secret): what it read before a lock that
  // began while it ran is not answered after that lock (the call is refused with VaultLocked), so no
  // vault data reaches the page once the vault is locked.
  void reads_the_vault() noexcept { reads_the_vault_ = true; }
  // The call's job will wait on the person (a file dialog): run_job gives it to
  // AppHandle::spawn_awaiting_person instead of the pool.
  void awaits_person() noexcept { lane_ = Lane::AwaitingPerson; }
  // The call's job will ask for quick unlock's consent: as awaits_person, and refused with
  // WindowsHelloFailed after a lock, as a prompt the lock cancelled.
  void awaits_consent() noexcept {
    lane_ = Lane::AwaitingPerson;
    refused_after_lock_ = AppErrorKind::WindowsHelloFailed;
  }
  // The call's job will derive a key from a password: run_job gives it to
  // AppHandle::spawn_deriving_key instead of the pool.
  void derives_key() noexcept { lane_ = Lane::DerivingKey; }
  // The call's job ends the session: run_job gives it to AppHandle::spawn_urgent, ahead of every
  // call queued before it (which the lock then refuses).
  void locks() noexcept {
    lane_ = Lane::Urgent;
    refused_after_lock_.reset();
  }

  // Runs `work` (a callable answering Result<T>, owning what it uses) as the call's one job and
  // answers with `write_answer(dto::AnswerWriter&, T&)` applied to its value, or with the failure.
  template <class Work, class WriteAnswer>
  void run_job(Work work, WriteAnswer write_answer) {
    std::optional<AppError> refusal;
    if (refused_after_lock_) refusal = AppError(*refused_after_lock_);
    spawn([answer = JobAnswer(std::move(responder_), refusal), work = std::optional<Work>(std::move(work)),
           write_answer = std::move(write_answer), lock_watch = watch_for_lock(), refusal,
           reads_the_vault = reads_the_vault_]() mutable {
      if (!answer.awaited()) {
        work.reset();
        return;  // nobody takes the answer the job's drop gives
      }
      if (lock_watch.lock_began()) {
        work.reset();
        answer.fail(*refusal);
        return;
      }
      try {
        auto result = [&] {
          std::optional<VaultService::CallScope> scope;
          lock_watch.enter(scope, answer, refusal);
          return (*work)();
        }();
        work.reset();  // releases the service and wipes the request before anything is answered
        if (!result) {
          // An end of the session that stopped the call answers as the lock refuses it.
          const bool stopped =
              refusal && result.error().kind() == AppErrorKind::VaultLocked && lock_watch.lock_began();
          answer.fail(stopped ? *refusal : result.error());
          return;
        }
        if (reads_the_vault && lock_watch.lock_began()) {
          answer.fail(AppError(AppErrorKind::VaultLocked));
          return;  // what was read is wiped with the result
        }
        dto::AnswerWriter out;
        write_answer(out, *result);
        answer.succeed(out.take());
      } catch (...) {
        work.reset();
        answer.fail_backend_task();
      }
    });
  }

  // As run_job for a use case that answers nothing: the answer is JSON null.
  template <class Work>
  void run_job(Work work) {
    run_job(
        [work = std::move(work)]() mutable -> Result<std::nullptr_t> {
          auto result = work();
          if (!result) return std::unexpected(std::move(result.error()));
          return nullptr;
        },
        [](dto::AnswerWriter& out, std::nullptr_t) { dto::write_null(out); });
  }

 private:
  enum class Lane : std::uint8_t { Pool, AwaitingPerson, DerivingKey, Urgent };

  // The ends of a session begun as the call was made, for a call that a lock refuses; nothing for
  // the others.
  class LockWatch {
   public:
    LockWatch() = default;
    LockWatch(std::shared_ptr<VaultService> service, std::uint64_t ends_before)
        : service_(std::move(service)), ends_before_(ends_before) {}
    bool lock_began() const { return service_ && service_->session_ends_begun() != ends_before_; }
    // Makes `scope` what the use cases of the job go by while it lives: the call's moment, and its
    // early refusal.
    void enter(std::optional<VaultService::CallScope>& scope, const JobAnswer& answer,
               const std::optional<AppError>& refusal) const {
      if (service_ && refusal) scope.emplace(*service_, ends_before_, answer.early_failure(*refusal));
    }

   private:
    std::shared_ptr<VaultService> service_;
    std::uint64_t ends_before_ = 0;
  };
  LockWatch watch_for_lock() const;

  void spawn(AppHandle::Task job);

  std::string_view name_;
  const SecretString& arguments_json_;
  CommandResponder& responder_;
  AppHandle& app_;
  const AppState* state_;
  // How many ends of a session had begun when the call was made (VaultService::session_ends_begun):
  // as the shell read it when the call arrived, or else as the road was made.
  std::uint64_t ends_seen_ = 0;
  Lane lane_ = Lane::Pool;
  bool reads_the_vault_ = false;
  // Every call of a task command is refused so after a lock, unless its handler says otherwise.
  std::optional<AppErrorKind> refused_after_lock_;
};

}  // namespace quillora
