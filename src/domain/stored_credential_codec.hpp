#pragma once
// Reading one element of the payload's `credentials` array, in either stored form, straight from the
// payload's text.
//
// An object that has the key "data" (whatever its value, null included) is the current form: the
// six keys of Credential, all required. Anything else is the older flat layout of a web login:
//   id, name, url, username, password, passwordHistory, description, folderId, favorite, createdAt,
//   updatedAt
// where url, username and description default to "", passwordHistory to [], folderId to no folder,
// and the rest are required; as a positional array it must therefore hold exactly eleven values.
// At every depth of the element a repeated key keeps its later value and unknown keys are skipped.
// Each text is copied once, from the payload into the Credential. Nothing is trimmed or checked
// beyond types: a long history is kept whole (trimming is the cipher's normalisation).

#include "domain/credential.hpp"
#include "support/json/json_error.hpp"
#include "support/json/json_text_reader.hpp"

namespace quillora {

// Reads the value that comes next in `in` (and only that value) into `credential`, a fresh one. On
// refusal `credential` holds part of what was read; the caller drops it.
json::ReadStatus read_credential_wire(json::TextReader& in, Credential& credential);

}  // namespace quillora
