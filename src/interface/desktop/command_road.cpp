#include "interface/desktop/command_road.hpp"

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
  json.reserve(text.size() + 2);
  append_json_string(json, text);
  responder.reject(std::move(json));
}

JobAnswer::~JobAnswer() {
  if (responder_.answered()) return;
  try {
    if (unrun_) {
      reject_with_error(responder_, *unrun_);
    } else {
      reject_backend_task_failed(responder_);
    }
  } catch (...) {
    // Out of memory while answering: the responder's own drop answers the call instead.
  }
}

CommandRoad::CommandRoad(std::string_view name, const SecretString& arguments_json, CommandResponder& responder,
                         AppHandle& app, const AppState* state)
    : name_(name), arguments_json_(arguments_json), responder_(responder), app_(app), state_(state) {
  if (state_ != nullptr) {
    locks_seen_ = state_->vault_service->locks_begun();
    refused_after_lock_ = AppErrorKind::VaultLocked;
  }
}

std::optional<json::Value> CommandRoad::find_request() {
  // The shell hands over the arguments as the JSON text of an object; anything else, or an object
  // without "request", is a call without a request.
  auto arguments = json::parse(arguments_json_.view());
  if (arguments) {
    if (json::Value* request = arguments->find("request")) return std::move(*request);
  }
  refuse_request(dto::missing_request_text(name_).view());
  return std::nullopt;
}

CommandRoad::LockWatch CommandRoad::watch_for_lock() const {
  if (!refused_after_lock_) return {};
  return LockWatch(state_->vault_service, locks_seen_);
}

void CommandRoad::spawn(AppHandle::Task job) {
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
