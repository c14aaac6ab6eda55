#pragma once
// Reading one element of the payload's `credentials` array, in either stored form.
//
// An object that has the key "data" (whatever its value, null included) is the current form: the
// six keys of Credential, all required. Anything else is the older flat layout of a web login:
//   id, name, url, username, password, passwordHistory, description, folderId, favorite, createdAt,
//   updatedAt
// where url, username and description default to "", passwordHistory to [], folderId to no folder,
// and the rest are required; as a positional array it must therefore hold exactly eleven values.
// At every depth of the element a repeated key keeps its later value and unknown keys are skipped.
// Texts are moved out of the tree into the Credential, never copied. Nothing is trimmed or checked
// beyond types: a long history is kept whole (trimming is the cipher's normalisation).

#include "domain/credential.hpp"
#include "support/json/json_error.hpp"
#include "support/json/json_value.hpp"

namespace quillora {

json::ReadResult<Credential> read_credential_wire(json::Value& element);

}  // namespace quillora
