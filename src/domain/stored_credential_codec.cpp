/*
 * Reads one stored credential by pulling values from the text reader straight into the caller's
 * Credential, with no tree in between. read_credential_wire looks at the kind of the next value:
 * an array is read by the older layout's positions, an object with the keys of both layouts at
 * once. RecordReading walks the record and calls back into read_field, which stores each value.
 * Only after the walk does check() judge whether the required ones came, and take_legacy() then
 * moves an older record's fields into place.
 */
#include "domain/stored_credential_codec.hpp"

#include <array>

#include "domain/credential_codec.hpp"
#include "domain/json_fields.hpp"
#include "support/json/json_record.hpp"

namespace quillora {
namespace {

constexpr auto& kPolicy = json::kStoredCredentialPolicy;

// Which layout an object has is known only once all its keys are read (the current one has "data"),
// so an object is read with the keys of both, and checked afterwards as the layout it turned out to be.
enum Key : std::size_t {
  // Each value is an index into kKeys and the bit that marks the key as read, so this list and
  // kKeys must keep the same order.
  kId, kName, kData, kFavorite, kCreatedAt, kUpdatedAt,            // the current layout, in its order
  kUrl, kUsername, kPassword, kPasswordHistory, kDescription, kFolderId,  // the older layout's own
};
constexpr std::string_view kKeys[] = {"id",  "name",     "data",     "favorite",        "createdAt",   "updatedAt",
                                      "url", "username", "password", "passwordHistory", "description", "folderId"};
constexpr std::size_t kCurrentOrder[] = {kId, kName, kData, kFavorite, kCreatedAt, kUpdatedAt};
// Turns a position of the older array into a key: position 4 gives kPassword, which is 8 in the
// enum. That is why the positional mask below names 4 where kLegacyRequired names kPassword.
constexpr std::size_t kLegacyOrder[] = {kId,          kName,     kUrl,      kUsername,  kPassword, kPasswordHistory,
                                        kDescription, kFolderId, kFavorite, kCreatedAt, kUpdatedAt};
constexpr std::string_view kLegacyKeys[] = {kKeys[kId],          kKeys[kName],     kKeys[kUrl],      kKeys[kUsername],
                                            kKeys[kPassword],    kKeys[kPasswordHistory], kKeys[kDescription],
                                            kKeys[kFolderId],    kKeys[kFavorite], kKeys[kCreatedAt], kKeys[kUpdatedAt]};

constexpr std::uint64_t bits(std::initializer_list<std::size_t> indices) {
  std::uint64_t mask = 0;
  for (const std::size_t index : indices) mask |= json::RecordReading::bit(index);
  return mask;
}
constexpr std::uint64_t kCurrentRequired = bits({kId, kName, kData, kFavorite, kCreatedAt, kUpdatedAt});
constexpr std::uint64_t kLegacyRequired = bits({kId, kName, kPassword, kFavorite, kCreatedAt, kUpdatedAt});
// The same, by position in the older layout.
constexpr std::uint64_t kLegacyPositionalRequired = bits({0, 1, 4, 8, 9, 10});

// Reads into `credential` in place; the older layout's fields wait in `web` until the layout is known.
class CredentialReading {
 public:
  CredentialReading(json::TextReader& in, Credential& credential) : in_(in), credential_(credential) {}

  json::ReadStatus read_field(std::size_t key) {
    switch (key) {
      case kId: return json::store(credential_.id, uuid_value(in_));
      case kName: return json::store(credential_.name, json::string_value(in_));
      case kData: return read_credential_data(in_, credential_.data);
      case kFavorite: return json::store(credential_.favorite, json::bool_value(in_));
      case kCreatedAt: return json::store(credential_.created_at, utc_instant_value(in_));
      case kUpdatedAt: return json::store(credential_.updated_at, utc_instant_value(in_));
      case kUrl: return json::store(web_.url, json::string_value(in_));
      case kUsername: return json::store(web_.username, json::string_value(in_));
      case kPassword: return json::store(web_.password, json::string_value(in_));
      case kPasswordHistory: return read_password_history(in_, web_.password_history);
      case kDescription: return json::store(web_.description, json::string_value(in_));
      default: break;
    }
    // Only kFolderId gets here. The reset matters when the key is repeated: a later null must
    // clear the folder an earlier value had set.
    if (in_.null()) {
      web_.folder_id.reset();
      return {};
    }
    return json::store(web_.folder_id, uuid_value(in_));
  }

  // Replaces whatever `data` held and leaves web_ moved from, so it is called once, after check()
  // has passed.
  void take_legacy() { credential_.data = std::move(web_); }

 private:
  json::TextReader& in_;
  Credential& credential_;
  WebCredentialData web_;
};

}  // namespace

json::ReadStatus read_credential_wire(json::TextReader& in, Credential& credential) {
  CredentialReading reading(in, credential);
  // Only the older layout has an array form, so an array needs no test for "data".
  if (in.next_kind() == json::Kind::Array) {
    json::RecordReading record(kLegacyKeys, kPolicy, "a credential");
    QUILLORA_JSON_TRY(record.read(in, [&](std::size_t position) { return reading.read_field(kLegacyOrder[position]); }));
    QUILLORA_JSON_TRY(record.check(kLegacyPositionalRequired));
    reading.take_legacy();
    return {};
  }
  // Arrays were dealt with above, and kKeys mixes two layouts, so its order would fit no array.
  constexpr json::RecordPolicy kObjectOnly{kPolicy.duplicate_keys, kPolicy.unknown_keys, json::PositionalForm::Refuse};
  json::RecordReading record(kKeys, kObjectOnly, "a credential");
  QUILLORA_JSON_TRY(record.read(in, [&](std::size_t key) { return reading.read_field(key); }));
  // Older keys standing beside "data" were read into web_ and are dropped with `reading`; only the
  // current layout's keys count here.
  if (record.has(kData)) return record.check(kCurrentOrder, kCurrentRequired);
  QUILLORA_JSON_TRY(record.check(kLegacyOrder, kLegacyRequired));
  reading.take_legacy();
  return {};
}

}  // namespace quillora
