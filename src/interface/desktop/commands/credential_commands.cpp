/*
 * Runs the credential calls as jobs on the vault service, with small helpers for the patterns they
 * share. A request is taken and checked first, then moved into the job, so that the views passed
 * to the service point into memory the job owns. Calls that list or reveal are marked
 * reads_the_vault; those that change something or copy to the clipboard are not. Copy jobs have no
 * writer, so the copied text never becomes part of the answer, while reveal jobs write the secret
 * out.
 */
#include "interface/desktop/commands/credential_commands.hpp"

#include "interface/desktop/dto/credential_requests.hpp"
#include "interface/desktop/dto/request_objects.hpp"

#include <vector>

namespace quillora::commands {

namespace {

using SecretOfCredential = Result<SecretString> (VaultService::*)(std::string_view);
using CopyOfCredential = Result<void> (VaultService::*)(std::string_view);

// The secret answered as one JSON string; the job's copy is wiped when the answer is written.
void write_secret_text(dto::AnswerWriter& out, SecretString& secret) {
  dto::write_text(out, secret.view());
  // Must come after the write, which reads through a view into this same buffer. This is also why
  // the secret is taken by non-const reference.
  secret.clear();
}

// Shared body of the reveals that need nothing but a credential id. The use case is a pointer to a
// VaultService method, so a new reveal of this form needs one line below; its result must be a
// SecretString for write_secret_text.
void reveal(CommandRoad& call, SecretOfCredential use_case) {
  auto request = call.take_request<dto::CredentialIdRequest>();
  if (!request) return;
  call.reads_the_vault();
  call.run_job([service = call.state().vault_service, request = std::move(*request), use_case] {
    return ((*service).*use_case)(request.credential_id.view());
  }, write_secret_text);
}

// The counterpart of reveal for copying: the use case yields Result<void>, so success carries no
// value and run_job gets no writer. The call is not marked reads_the_vault.
void copy(CommandRoad& call, CopyOfCredential use_case) {
  auto request = call.take_request<dto::CredentialIdRequest>();
  if (!request) return;
  call.run_job([service = call.state().vault_service, request = std::move(*request), use_case] {
    return ((*service).*use_case)(request.credential_id.view());
  });
}

// Two-way choice: Pin maps to Pin and anything else to Cvv. A third field added to the request
// type would silently be treated as Cvv until it is handled here.
BankSecretField to_bank_secret_field(dto::BankSecretFieldRequest field) {
  return field == dto::BankSecretFieldRequest::Pin ? BankSecretField::Pin : BankSecretField::Cvv;
}

// Keeps an absent text apart from a present but empty one: the first gives nullopt, the second an
// empty view. The view borrows from the argument, which must outlive its use; the callers pass a
// field of the request their job holds.
std::optional<std::string_view> view_of(const std::optional<SecretString>& text) {
  if (!text) return std::nullopt;
  return text->view();
}

// A security code or PIN needs a second proof: the master password given, whose check derives a key,
// or else the quick-unlock consent, which only comes when quick unlock is on; without it the call is
// refused at once.
void choose_bank_secret_lane(CommandRoad& call, const dto::BankSecretRequest& request) {
  // A given password wins even when consent could be asked for: with both available, the call is
  // marked derives_key and not awaits_consent. With neither, no mark is set here.
  if (request.master_password) {
    call.derives_key();
  } else if (call.state().vault_service->ports().windows_hello->may_ask_for_consent()) {
    call.awaits_consent();
  }
}

// The tagged credential requests are decoded by hand: they are no plain records of fields.
template <class Request>
std::optional<Request> take_tagged_request(CommandRoad& call) {
  // Nothing is refused here when no value comes back; the command just ends. Only a value that was
  // found but does not decode is refused below, with the decoder's own text.
  std::optional<json::Value> value = call.find_request();
  if (!value) return std::nullopt;
  auto decoded = Request::decode(*value);
  if (!decoded) {
    call.refuse_request(decoded.error().text.view());
    return std::nullopt;
  }
  // Moves the decoded request out of the result, so its secrets are handed on and not duplicated.
  // Request needs a static decode whose error carries a text.
  return std::move(*decoded);
}

}  // namespace

// Takes no request, so there is nothing to check before the job starts. The answer is made of
// overviews, which the writer turns into summaries.
void list_credentials(CommandRoad& call) {
  call.reads_the_vault();
  call.run_job([service = call.state().vault_service] { return service->list_credentials(); },
               [](dto::AnswerWriter& out, const std::vector<CredentialOverview>& overviews) {
                 dto::write_credential_summaries(out, overviews);
               });
}

// The request becomes the use case's input inside the job and is released at once, so its secrets
// live on only in the input, which the job drops as soon as the use case returns.
void create_credential(CommandRoad& call) {
  auto request = take_tagged_request<dto::CreateCredentialRequest>(call);
  if (!request) return;
  call.run_job([service = call.state().vault_service, request = std::move(*request)]() mutable {
    const CreateCredentialInput input = dto::into_create_credential_input(std::move(request));
    return service->create_credential(input);
  }, dto::write_credential_summary);
}

// Same hand-over as in create_credential: the conversion consumes the captured request, so the
// lambda must be mutable and its body can do its work only once.
void update_credential(CommandRoad& call) {
  auto request = take_tagged_request<dto::UpdateCredentialRequest>(call);
  if (!request) return;
  call.run_job([service = call.state().vault_service, request = std::move(*request)]() mutable {
    const UpdateCredentialInput input = dto::into_update_credential_input(std::move(request));
    return service->update_credential(input);
  }, dto::write_credential_summary);
}

void set_credential_favorite(CommandRoad& call) {
  auto request = call.take_request<dto::SetCredentialFavoriteRequest>();
  if (!request) return;
  // The request is captured whole, not just the flag, because the id is passed as a view into it.
  call.run_job([service = call.state().vault_service, request = std::move(*request)] {
    return service->set_credential_favorite(request.credential_id.view(), request.favorite);
  }, dto::write_credential_summary);
}

void clone_credential(CommandRoad& call) {
  auto request = call.take_request<dto::CredentialIdRequest>();
  if (!request) return;
  call.run_job([service = call.state().vault_service, request = std::move(*request)] {
    return service->clone_credential(request.credential_id.view());
  }, dto::write_credential_summary);
}

// Answers the removed credential's id in lower case, whatever case the request used.
void delete_credential(CommandRoad& call) {
  auto request = call.take_request<dto::CredentialIdRequest>();
  if (!request) return;
  call.run_job([service = call.state().vault_service, request = std::move(*request)] {
    return service->delete_credential(request.credential_id.view());
  }, dto::write_id);
}

// Does not go through the copy helper, though it has the same steps: one request with an id, no
// mark and no value in the answer.
void copy_credential_share_text(CommandRoad& call) {
  auto request = call.take_request<dto::CredentialIdRequest>();
  if (!request) return;
  call.run_job([service = call.state().vault_service, request = std::move(*request)] {
    return service->copy_credential_share_text(request.credential_id.view());
  });
}

// The one-line commands differ only in the method they pass. Choosing reveal or copy decides
// whether the secret is in the answer, and the two pointer types keep a method of one kind from
// being passed to the other.
void reveal_password(CommandRoad& call) { reveal(call, &VaultService::reveal_password); }
void copy_credential_username(CommandRoad& call) { copy(call, &VaultService::copy_credential_username); }
void copy_credential_password(CommandRoad& call) { copy(call, &VaultService::copy_credential_password); }
void reveal_secure_note(CommandRoad& call) { reveal(call, &VaultService::reveal_secure_note); }
void copy_secure_note(CommandRoad& call) { copy(call, &VaultService::copy_secure_note); }
void copy_bank_card_number(CommandRoad& call) { copy(call, &VaultService::copy_bank_card_number); }
void copy_bank_cardholder(CommandRoad& call) { copy(call, &VaultService::copy_bank_cardholder); }
void copy_bank_expiration(CommandRoad& call) { copy(call, &VaultService::copy_bank_expiration); }
void copy_spotlight_secret(CommandRoad& call) { copy(call, &VaultService::copy_spotlight_secret); }

void reveal_bank_secret(CommandRoad& call) {
  auto request = call.take_request<dto::BankSecretRequest>();
  if (!request) return;
  // Must run before the request is moved into the job, as it looks at the password to choose the
  // mark. The read mark is then added on top of that choice.
  choose_bank_secret_lane(call, *request);
  call.reads_the_vault();
  call.run_job([service = call.state().vault_service, request = std::move(*request)] {
    return service->reveal_bank_secret(request.credential_id.view(), to_bank_secret_field(request.field),
                                       view_of(request.master_password));
  }, dto::write_bank_secret_value);
}

void copy_bank_secret(CommandRoad& call) {
  auto request = call.take_request<dto::BankSecretRequest>();
  if (!request) return;
  // Chosen as for revealing, but no read mark follows, in line with the other copy commands.
  choose_bank_secret_lane(call, *request);
  call.run_job([service = call.state().vault_service, request = std::move(*request)] {
    return service->copy_bank_secret(request.credential_id.view(), to_bank_secret_field(request.field),
                                     view_of(request.master_password));
  });
}

void list_spotlight_items(CommandRoad& call) {
  call.reads_the_vault();
  call.run_job([service = call.state().vault_service] { return service->list_spotlight_items(); },
               [](dto::AnswerWriter& out, const std::vector<SpotlightEntry>& entries) {
                 // The array is opened and closed outside the loop, so no entries still give a
                 // valid empty array. Only the id, kind, title and subtitle of an entry are
                 // written.
                 out.begin_array();
                 for (const SpotlightEntry& entry : entries) {
                   dto::write_spotlight_item(out, entry.credential_id, entry.kind, entry.title.view(),
                                             entry.subtitle.view());
                 }
                 out.end_array();
               });
}

void list_password_history(CommandRoad& call) {
  auto request = call.take_request<dto::CredentialIdRequest>();
  if (!request) return;
  call.reads_the_vault();
  call.run_job([service = call.state().vault_service, request = std::move(*request)] {
    return service->list_password_history(request.credential_id.view());
  }, [](dto::AnswerWriter& out, const std::vector<PasswordHistoryItem>& items) {
    // Each item is written as its id and time of change, without the password. A single old
    // password is fetched by reveal_password_history, which takes such a history id.
    out.begin_array();
    for (const PasswordHistoryItem& item : items) dto::write_password_history_item(out, item.id, item.changed_at);
    out.end_array();
  });
}

void reveal_password_history(CommandRoad& call) {
  auto request = call.take_request<dto::PasswordHistoryRequest>();
  if (!request) return;
  call.reads_the_vault();
  call.run_job([service = call.state().vault_service, request = std::move(*request)] {
    // Both ids are passed on: the history id alone does not name the entry to the service.
    return service->reveal_password_history(request.credential_id.view(), request.history_id.view());
  }, write_secret_text);
}

void copy_password_history(CommandRoad& call) {
  auto request = call.take_request<dto::PasswordHistoryRequest>();
  if (!request) return;
  call.run_job([service = call.state().vault_service, request = std::move(*request)] {
    return service->copy_password_history(request.credential_id.view(), request.history_id.view());
  });
}

// Answers the summary of the credential, not the restored password, so the secret stays out of the
// answer.
void restore_password_history(CommandRoad& call) {
  auto request = call.take_request<dto::PasswordHistoryRequest>();
  if (!request) return;
  call.run_job([service = call.state().vault_service, request = std::move(*request)] {
    return service->restore_password_history(request.credential_id.view(), request.history_id.view());
  }, dto::write_credential_summary);
}

}  // namespace quillora::commands
