#include "domain/payload_codec.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "domain/credential_codec.hpp"
#include "domain/json_fields.hpp"
#include "domain/stored_credential_codec.hpp"
#include "support/json/json_record.hpp"
#include "support/json/json_text_reader.hpp"
#include "support/json/json_writer.hpp"
#include "support/base64.hpp"

namespace quillora {
namespace {

constexpr auto& kPolicy = json::kStoredRecordPolicy;

// The last three follow the record's own keys, so that a reader that knows only those skips them.
constexpr std::string_view kVaultKeys[] = {"id",       "payloadVersion", "createdAt",   "updatedAt",
                                           "settings", "profile",        "folders",     "credentials",
                                           "generation", "replacedKeys", "lineage"};
constexpr std::string_view kSettingsKeys[] = {"allowCredentialSharing", "clipboardTtlSeconds", "allowOnedriveSync"};
constexpr std::string_view kProfileKeys[] = {"name", "email", "avatarDataUrl"};
constexpr std::string_view kFolderKeys[] = {"id", "name", "createdAt", "updatedAt"};

json::ReadStatus read_settings(json::TextReader& in, VaultSettings& settings) {
  json::RecordReading record(kSettingsKeys, kPolicy);
  QUILLORA_JSON_TRY(record.read(in, [&](std::size_t index) -> json::ReadStatus {
    switch (index) {
      case 0: return json::store(settings.allow_credential_sharing, json::bool_value(in));
      case 1: return json::store(settings.clipboard_ttl_seconds, json::integer_value<std::uint64_t>(in));
      default: return json::store(settings.allow_onedrive_sync, json::bool_value(in));
    }
  }));
  return record.check(0);
}

json::ReadStatus read_profile(json::TextReader& in, UserProfile& profile) {
  json::RecordReading record(kProfileKeys, kPolicy);
  QUILLORA_JSON_TRY(record.read(in, [&](std::size_t index) -> json::ReadStatus {
    switch (index) {
      case 0: return json::store(profile.name, json::string_value(in));
      case 1: return json::store(profile.email, json::string_value(in));
      default: break;
    }
    if (in.null()) {
      profile.avatar_data_url.reset();
      return {};
    }
    return json::store(profile.avatar_data_url, json::string_value(in));
  }));
  return record.check(0);
}

json::ReadStatus read_folder(json::TextReader& in, VaultFolder& folder) {
  json::RecordReading record(kFolderKeys, kPolicy);
  QUILLORA_JSON_TRY(record.read(in, [&](std::size_t index) -> json::ReadStatus {
    switch (index) {
      case 0: return json::store(folder.id, uuid_value(in));
      case 1: return json::store(folder.name, json::string_value(in));
      case 2: return json::store(folder.created_at, utc_instant_value(in));
      default: return json::store(folder.updated_at, utc_instant_value(in));
    }
  }));
  return record.check(0b1111);
}

// A replaced key's salt: its canonical Base64, of a salt's length.
json::ReadStatus read_key_salt(json::TextReader& in, KeySalt& salt) {
  constexpr std::string_view kExpected = "a Base64 key salt";
  auto text = in.string(kExpected);
  if (!text) return std::unexpected(std::move(text.error()));
  auto bytes = base64_decode(*text);
  if (!bytes || bytes->size() != VAULT_SALT_LEN) return std::unexpected(in.refuse_value(kExpected));
  salt = std::move(*bytes);
  return {};
}

// A content's digest: its canonical Base64, of a digest's length.
json::ReadStatus read_content_digest(json::TextReader& in, ContentDigest& digest) {
  constexpr std::string_view kExpected = "a Base64 content digest";
  auto text = in.string(kExpected);
  if (!text) return std::unexpected(std::move(text.error()));
  if (base64_decoded_size(*text) != digest.size() || !base64_decode_to(*text, digest.data())) {
    return std::unexpected(in.refuse_value(kExpected));
  }
  return {};
}

// Reads a fresh `list`, each element read in place by `read_element` into a new last element.
template <class T, class ReadElement>
json::ReadStatus read_list(json::TextReader& in, std::vector<T>& list, ReadElement read_element) {
  list.clear();  // keeps the room reserved
  return json::read_array(in, [&] { return read_element(in, list.emplace_back()); });
}

// A list of records, read as read_list reads it; under a reader that keeps no texts each is only
// judged, read into one record in turn, so that judging thousands of them allocates nothing for each,
// and `list` is left empty.
template <class T, class ReadElement>
json::ReadStatus read_records(json::TextReader& in, std::vector<T>& list, ReadElement read_element) {
  if (in.string_texts() == json::StringTexts::Kept) return read_list(in, list, read_element);
  list.clear();
  T record;
  return json::read_array(in, [&] { return read_element(in, record); });
}

// Every key of the vault is read where it stands in the text, the credentials straight into the vault;
// the refusal answered is still that of the first faulty key in declared order (RecordReading).
json::ReadStatus read_vault(json::TextReader& in, Vault& vault) {
  json::RecordReading record(kVaultKeys, kPolicy);
  QUILLORA_JSON_TRY(record.read(in, [&](std::size_t index) -> json::ReadStatus {
    switch (index) {
      case 0: return json::store(vault.id, uuid_value(in));
      case 1: return json::store(vault.payload_version, json::integer_value<std::uint16_t>(in));
      case 2: return json::store(vault.created_at, utc_instant_value(in));
      case 3: return json::store(vault.updated_at, utc_instant_value(in));
      case 4: return read_settings(in, vault.settings);
      case 5: return read_profile(in, vault.profile);
      case 6: return read_records(in, vault.folders, read_folder);
      case 8: return json::store(vault.generation, json::integer_value<std::uint64_t>(in));
      case 9: return read_list(in, vault.replaced_keys, read_key_salt);
      case 10: return read_list(in, vault.lineage, read_content_digest);
      default:
        // Room for as many credentials as a text of this size holds when each takes about 512 bytes (a
        // web login with a short history), so a large list does not grow by copying all it holds.
        if (in.string_texts() == json::StringTexts::Kept) vault.credentials.reserve(in.text().size() / 512);
        return read_records(in, vault.credentials, read_credential_wire);
    }
  }));
  return record.check(0b10001111);  // id, payloadVersion, createdAt, updatedAt, credentials
}

}  // namespace

namespace {

template <class Out>
void write_vault(json::BasicWriter<Out>& w, const Vault& vault) {
  w.begin_object();
  w.key("id").plain_string(vault.id.text().view());
  w.key("payloadVersion").unsigned_integer(vault.payload_version);
  w.key("createdAt").plain_string(vault.created_at.file_text().view());
  w.key("updatedAt").plain_string(vault.updated_at.file_text().view());
  w.key("settings").begin_object();
  w.key("allowCredentialSharing").boolean(vault.settings.allow_credential_sharing);
  w.key("clipboardTtlSeconds").unsigned_integer(vault.settings.clipboard_ttl_seconds);
  w.key("allowOnedriveSync").boolean(vault.settings.allow_onedrive_sync);
  w.end_object();
  w.key("profile").begin_object();
  w.key("name").string(vault.profile.name.view());
  w.key("email").string(vault.profile.email.view());
  w.key("avatarDataUrl");
  if (vault.profile.avatar_data_url) {
    w.string(vault.profile.avatar_data_url->view());
  } else {
    w.null();
  }
  w.end_object();
  w.key("folders").begin_array();
  for (const VaultFolder& folder : vault.folders) {
    w.begin_object();
    w.key("id").plain_string(folder.id.text().view());
    w.key("name").string(folder.name.view());
    w.key("createdAt").plain_string(folder.created_at.file_text().view());
    w.key("updatedAt").plain_string(folder.updated_at.file_text().view());
    w.end_object();
  }
  w.end_array();
  w.key("credentials").begin_array();
  for (const Credential& credential : vault.credentials) write_credential(w, credential);
  w.end_array();
  w.key("generation").unsigned_integer(vault.generation);
  w.key("replacedKeys").begin_array();
  for (const KeySalt& salt : vault.replaced_keys) w.plain_string(base64_encode(salt));
  w.end_array();
  w.key("lineage").begin_array();
  for (const ContentDigest& digest : vault.lineage) w.plain_string(base64_encode(digest));
  w.end_array();
  w.end_object();
}

// The length of the payload text when its texts need no escape, and a little more: the room a payload
// is written into. The fixed parts of each record are counted at their longest (times with nine
// fraction digits, an identifier where a folder may be null).
std::size_t estimated_size(const Vault& vault) {
  std::size_t size = 1024 + vault.profile.name.size() + vault.profile.email.size() + 32 * vault.replaced_keys.size() +
                     48 * vault.lineage.size();
  if (vault.profile.avatar_data_url) size += vault.profile.avatar_data_url->size();
  for (const VaultFolder& folder : vault.folders) size += 160 + folder.name.size();
  for (const Credential& credential : vault.credentials) {
    size += 360 + credential.name.size();
    std::visit(
        [&](const auto& data) {
          using Data = std::decay_t<decltype(data)>;
          if constexpr (std::is_same_v<Data, WebCredentialData>) {
            size += data.url.size() + data.username.size() + data.password.size() + data.description.size();
            for (const auto& entry : data.password_history) size += 110 + entry.password.size();
          } else if constexpr (std::is_same_v<Data, BankCardData>) {
            size += data.cardholder_name.size() + data.card_number.size() + data.expiration.size() + data.cvv.size() +
                    data.pin.size();
          } else {
            size += data.content.size();
          }
        },
        credential.data);
  }
  return size;
}

std::size_t write_into(const Vault& vault, std::span<char> room, bool& overflowed) {
  json::BasicWriter<json::SpanOutput> w{json::SpanOutput(room)};
  write_vault(w, vault);
  overflowed = w.output().overflowed();
  return w.output().written();
}

}  // namespace

std::size_t write_vault_payload(const Vault& vault, SecretBuffer& buffer, std::size_t tail) {
  std::size_t room = estimated_size(vault);
  for (;;) {
    buffer = SecretBuffer(room + tail);  // the earlier buffer, if any, is wiped as it goes
    bool overflowed = false;
    const std::size_t size = write_into(vault, std::span(reinterpret_cast<char*>(buffer.data()), room), overflowed);
    if (!overflowed) return size;
    // Texts with many escapes: the exact length, counted, then written in a buffer of that size.
    json::BasicWriter<json::ByteCount> count;
    write_vault(count, vault);
    room = count.output().size();
  }
}

SecretString serialize_vault_payload(const Vault& vault) {
  json::SecretWriter w;
  w.reserve(estimated_size(vault));  // a growing secret buffer would leave a wiped copy per doubling
  write_vault(w, vault);
  return w.take();
}

json::ReadResult<Vault> parse_vault_payload(std::string_view plaintext) {
  Vault vault;
  json::TextReader in(plaintext);
  QUILLORA_JSON_TRY(in.read_document([&] { return read_vault(in, vault); }));
  return vault;
}

namespace {

// The order is read by the whole parse's own readers, under a reader that keeps no text
// (StringTexts::CheckedOnly) and with the folders and credentials each read into one record in turn:
// every value is judged as parse_vault_payload judges it, so it refuses what that refuses, and only
// the vault's own scalar members and short lists are kept.
json::ReadResult<PayloadOrder> read_order(std::string_view plaintext) {
  Vault vault;
  json::TextReader in(plaintext, json::kDefaultMaxDepth, 0, json::StringTexts::CheckedOnly);
  QUILLORA_JSON_TRY(in.read_document([&] { return read_vault(in, vault); }));
  return PayloadOrder{vault.id, vault.payload_version, vault.generation, std::move(vault.replaced_keys),
                      std::move(vault.lineage)};
}

std::string_view text_of(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

// The pieces are gathered in buffers of their own, each wiped when released, and copied into one of
// the text's size at finish(): copying a few megabytes once costs less than regrowing one buffer
// (each regrowth copies all the text so far and wipes the buffer it leaves, memory that must be
// mapped anew). A text that fits in the first buffer is read where it stands.
struct PayloadOrderReading::State {
  static constexpr std::size_t kFirstRoom = 16 * 1024;
  static constexpr std::size_t kLargestRoom = 1024 * 1024;

  void take(std::span<const std::uint8_t> piece) {
    while (!piece.empty()) {
      if (rooms.empty() || used == rooms.back().size()) {
        rooms.emplace_back(rooms.empty() ? kFirstRoom : std::min(rooms.back().size() * 2, kLargestRoom));
        used = 0;
      }
      const std::size_t count = std::min(piece.size(), rooms.back().size() - used);
      std::memcpy(rooms.back().data() + used, piece.data(), count);
      used += count;
      size += count;
      piece = piece.subspan(count);
    }
  }

  json::ReadResult<PayloadOrder> finish() {
    if (rooms.size() <= 1) return read_order(rooms.empty() ? std::string_view() : text_of(std::span(rooms[0]).first(used)));
    SecretBuffer text(size);
    std::size_t at = 0;
    for (SecretBuffer& room : rooms) {
      const std::size_t count = std::min(room.size(), size - at);
      std::memcpy(text.data() + at, room.data(), count);
      at += count;
      room = SecretBuffer();  // wiped as it goes
    }
    rooms.clear();
    return read_order(text_of(text));
  }

  std::vector<SecretBuffer> rooms;  // every one full but the last
  std::size_t used = 0;             // of the last
  std::size_t size = 0;             // of the text
};

PayloadOrderReading::PayloadOrderReading() : state_(std::make_unique<State>()) {}
PayloadOrderReading::~PayloadOrderReading() = default;

void PayloadOrderReading::take(std::span<const std::uint8_t> piece) { state_->take(piece); }

json::ReadResult<PayloadOrder> PayloadOrderReading::finish() { return state_->finish(); }

json::ReadResult<PayloadOrder> read_vault_payload_order(std::span<const std::uint8_t> plaintext) {
  return read_order(text_of(plaintext));
}

json::ReadResult<Vault> parse_vault_payload(std::span<const std::uint8_t> plaintext) {
  return parse_vault_payload(text_of(plaintext));
}

}  // namespace quillora
