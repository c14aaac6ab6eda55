/*
 * Carries one call from its JSON arguments to a queued job and a single answer. The constructor
 * fixes which lock count the call is measured against, find_request extracts the request or
 * refuses the call, and spawn picks the queue by lane. From run_job on, the answer belongs to a
 * JobAnswer, whose shared Duty lets the job and an early refusal compete for it under one mutex.
 * Handlers must set the lane and lock rules before run_job, which reads them once.
 */
#include "interface/desktop/command_road.hpp"

#include <mutex>

#include "interface/desktop/dto/request_failure.hpp"
#include "support/json/json_reader.hpp"
#include "support/json_text.hpp"

namespace quillora {

void reject_with_error(CommandResponder& responder, const AppError& error) {
  responder.reject(SecretString(ErrorObject::from_app_error(error).serialize()));
}

void reject_backend_task_failed(CommandResponder& responder) {
  responder.reject(SecretString(ErrorObject::backend_task_failed().serialize()));
}

void reject_with_text(CommandResponder& responder, std::string_view text) {
  SecretString json;
  // The two extra bytes are for the quotes; escaped characters can still make the text grow beyond
  // this.
  json.reserve(text.size() + 2);
  append_json_string(json, text);
  responder.reject(std::move(json));
}

struct JobAnswer::Duty {
  std::mutex mutex;
  CommandResponder responder;  // under mutex
  std::optional<AppError> unrun;

  // Runs when the last holder lets go, be it the job or an early_failure callable, so no other
  // thread can be using the responder and the mutex is not taken. A job dropped unrun with
  // VaultLocked in `unrun` answers VaultLocked; with nothing there it answers BACKEND_TASK_FAILED.
  ~Duty() {
    if (responder.answered()) return;
    try {
      if (unrun) {
        reject_with_error(responder, *unrun);
      } else {
        reject_backend_task_failed(responder);
      }
    } catch (...) {
      // Out of memory while answering: the responder's own drop answers the call instead.
    }
  }
};

JobAnswer::JobAnswer(CommandResponder responder, std::optional<AppError> unrun)
    : duty_(std::make_shared<Duty>()) {
  duty_->responder = std::move(responder);
  duty_->unrun = std::move(unrun);
}

// Moved from only as the job is handed over; the moved-from answer has nothing left to do.
JobAnswer::~JobAnswer() = default;

bool JobAnswer::awaited() const {
  std::lock_guard lock(duty_->mutex);
  return duty_->responder.awaited();
}

void JobAnswer::succeed(SecretString answer_json) {
  std::lock_guard lock(duty_->mutex);
  duty_->responder.resolve(std::move(answer_json));
}

void JobAnswer::fail(const AppError& error) {
  std::lock_guard lock(duty_->mutex);
  reject_with_error(duty_->responder, error);
}

void JobAnswer::fail_backend_task() {
  std::lock_guard lock(duty_->mutex);
  reject_backend_task_failed(duty_->responder);
}

std::function<void()> JobAnswer::early_failure(AppError error) const {
  // Captures the duty itself rather than the JobAnswer, so the callable stays valid after the
  // answer has been moved or destroyed.
  return [duty = duty_, error = std::move(error)] {
    std::lock_guard lock(duty->mutex);
    if (!duty->responder.answered()) reject_with_error(duty->responder, error);
  };
}

CommandRoad::CommandRoad(std::string_view name, const SecretString& arguments_json, CommandResponder& responder,
                         AppHandle& app, const AppState* state, std::optional<std::uint64_t> ends_seen)
    : name_(name), arguments_json_(arguments_json), responder_(responder), app_(app), state_(state) {
  // Without a state the count stays 0 and no refusal is set, so watch_for_lock never touches the
  // null pointer for a window command.
  if (state_ != nullptr) {
    ends_seen_ = ends_seen.value_or(state_->vault_service->session_ends_begun());
    refused_after_lock_ = AppErrorKind::VaultLocked;
  }
}

std::optional<json::Value> CommandRoad::find_request() {
  // The shell hands over the arguments as the JSON text of an object; anything else, or an object
  // without "request", is a call without a request.
  auto arguments = json::parse(arguments_json_.view());
  if (arguments) {
    // Moved out of the parsed tree, which is discarded on return. Arguments of {} have no such key
    // and fall through to the refusal.
    if (json::Value* request = arguments->find("request")) return std::move(*request);
  }
  refuse_request(dto::missing_request_text(name_).view());
  return std::nullopt;
}

CommandRoad::LockWatch CommandRoad::watch_for_lock() const {
  // An empty watch has no service, so it reports no lock and opens no CallScope: the job runs
  // whatever the session does.
  if (!refused_after_lock_) return {};
  return LockWatch(state_->vault_service, ends_seen_);
}

void CommandRoad::spawn(AppHandle::Task job) {
  // The lane is a single field, so the last marker a handler called decides: awaits_person
  // followed by derives_key queues the job as DerivingKey.
  switch (lane_) {
    case Lane::AwaitingPerson:
      app_.spawn_awaiting_person(std::move(job));
      break;
    case Lane::DerivingKey:
      app_.spawn_deriving_key(std::move(job));
      break;
    case Lane::Urgent:
      app_.spawn_urgent(std::move(job));
      break;
    case Lane::Pool:
      app_.spawn_blocking(std::move(job));
      break;
  }
}

void CommandRoad::refuse_request(std::string_view failure) {
  reject_with_text(responder_, dto::invalid_arguments_message(name_, failure).view());
}

}  // namespace quillora
