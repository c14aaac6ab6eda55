#pragma once
// The JSON form of a credential inside the vault payload.
//
// Writing: one compact object {"id","name","data","favorite","createdAt","updatedAt"}, `data` being
// {"type": tag, "fields": record}; every key always written, an absent folder as null, an empty
// history as []. Credentials are never written outside the encrypted payload.
//
// Reading (on the tree of one stored element, where a repeated key keeps its later value at every
// depth): the CredentialData and PasswordHistoryEntry readers. Keys match exactly, in any order;
// unknown keys are skipped; each record may also be a positional array, trailing defaults omitted.
// `data` is also accepted as a two-element array [tag, record], and `type` as {"<tag>": null}.
// The reader of a whole stored credential is read_credential_wire (stored_credential_codec.hpp).

#include "domain/credential.hpp"
#include "support/json/json_error.hpp"
#include "support/json/json_value.hpp"
#include "support/json/json_writer.hpp"

namespace quillora {

void write_credential(json::SecretWriter& writer, const Credential& credential);

json::ReadResult<CredentialData> read_credential_data(json::Value& value);
json::ReadResult<PasswordHistoryEntry> read_password_history_entry(json::Value& value);

}  // namespace quillora
