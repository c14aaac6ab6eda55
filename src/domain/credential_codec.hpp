#pragma once
// The JSON form of a credential inside the vault payload.
//
// Writing: one compact object {"id","name","data","favorite","createdAt","updatedAt"}, `data` being
// {"type": tag, "fields": record}; every key always written, an absent folder as null, an empty
// history as []. Credentials are never written outside the encrypted payload.
//
// Reading (straight from the payload's text, where a repeated key keeps its later value at every
// depth): a credential's `data` and a password history. Keys match exactly, in any order; unknown
// keys are skipped; each record may also be a positional array, trailing defaults omitted. `data` is
// also accepted as a two-element array [tag, record], and `type` as {"<tag>": null}. Each reader
// reads exactly one value and fills its destination afresh. The reader of a whole stored credential
// is read_credential_wire (stored_credential_codec.hpp).

#include <vector>

#include "domain/credential.hpp"
#include "support/json/json_error.hpp"
#include "support/json/json_text_reader.hpp"
#include "support/json/json_writer.hpp"

namespace quillora {

// For the payload's writers: SecretWriter, and the two of a payload written into a buffer sized for it
// (json::ByteCount, json::SpanOutput).
template <class Out>
void write_credential(json::BasicWriter<Out>& writer, const Credential& credential);
extern template void write_credential(json::BasicWriter<SecretString>&, const Credential&);
extern template void write_credential(json::BasicWriter<json::ByteCount>&, const Credential&);
extern template void write_credential(json::BasicWriter<json::SpanOutput>&, const Credential&);

json::ReadStatus read_credential_data(json::TextReader& in, CredentialData& data);
json::ReadStatus read_password_history(json::TextReader& in, std::vector<PasswordHistoryEntry>& history);

}  // namespace quillora
