#include "domain/payload_codec.hpp"

#include <array>
#include <cstring>
#include <optional>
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

// The last two follow the record's own keys, so that a reader that knows only those skips them.
constexpr std::string_view kVaultKeys[] = {"id",       "payloadVersion", "createdAt",   "updatedAt",  "settings",
                                           "profile",  "folders",        "credentials", "generation", "replacedKeys"};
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

// Reads a fresh `list`, each element read in place by `read_element` into a new last element.
template <class T, class ReadElement>
json::ReadStatus read_list(json::TextReader& in, std::vector<T>& list, ReadElement read_element) {
  list.clear();  // keeps the room reserved
  return json::read_array(in, [&] { return read_element(in, list.emplace_back()); });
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
      case 6: return read_list(in, vault.folders, read_folder);
      case 8: return json::store(vault.generation, json::integer_value<std::uint64_t>(in));
      case 9: return read_list(in, vault.replaced_keys, read_key_salt);
      default:
        // Room for as many credentials as a text of this size holds when each takes about 512 bytes (a
        // web login with a short history), so a large list does not grow by copying all it holds.
        vault.credentials.reserve(in.text().size() / 512);
        return read_list(in, vault.credentials, read_credential_wire);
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
  w.end_object();
}

// The length of the payload text when its texts need no escape, and a little more: the room a payload
// is written into. The fixed parts of each record are counted at their longest (times with nine
// fraction digits, an identifier where a folder may be null).
std::size_t estimated_size(const Vault& vault) {
  std::size_t size = 1024 + vault.profile.name.size() + vault.profile.email.size() + 32 * vault.replaced_keys.size();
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

// The top-level container is walked byte by byte outside strings and by memchr inside them, so that
// the credentials' texts (almost all of a payload) are passed over at the speed of a search for
// quotation marks. Only the values of the four members are kept, as their JSON text, and read once
// the last piece is in. The vault record itself is judged as parse_vault_payload judges it: its
// members' names as JSON reads them (escapes and all), a repeated one, one of the wrong kind or null,
// one missing, a positional form too long. What lies inside the other members is not.
struct PayloadOrderReading::State {
  static constexpr std::size_t kMembers = 4;
  static constexpr std::size_t kVaultMembers = std::size(kVaultKeys);
  // The four members: their places among the vault's keys, which are also their places in the
  // positional form.
  static constexpr std::size_t kPositions[kMembers] = {0, 1, 8, 9};
  // More than any of the four can hold as the program writes them (a salt is 26 characters); a
  // longer one is no payload's.
  static constexpr std::size_t kMemberTextMax = 64 * 1024;
  // The longest of the vault's keys with every character written as a six-character escape: a longer
  // name is none of them.
  static constexpr std::size_t kNameMax = 6 * 14;

  enum class Outer : std::uint8_t { Before, Object, Array, After };
  // Where an object member stands at the top level.
  enum class Slot : std::uint8_t { Name, Colon, Value, Next };

  Outer outer = Outer::Before;
  Slot slot = Slot::Name;
  std::size_t depth = 0;        // 1 inside the top-level container
  bool in_string = false;
  bool escaped = false;         // the last character in a string was an unpaired backslash
  bool in_value = false;        // a top-level value has begun and not ended
  bool naming = false;          // the string being read is a member's name
  bool name_too_long = false;   // longer than any of the four's
  bool ended = false;           // a NUL byte after the record ended the text
  std::string name;             // as written, escapes and all
  std::size_t element = 0;      // the positional form's value being read
  int capturing = -1;           // which of the four is being read, if any
  std::array<std::optional<std::string>, kMembers> texts;
  std::array<bool, kVaultMembers> present{};
  std::optional<json::ReadError> fault;

  void fail(std::string message) {
    if (!fault) fault = json::ReadError{json::ReadErrorKind::Syntax, std::move(message), 0};
  }
  // The member's name as it reads: written with escapes, it is read as JSON reads it.
  std::string name_read() const {
    if (name_too_long) return {};
    if (name.find('\\') == std::string::npos) return name;
    const std::string quoted = '"' + name + '"';
    json::TextReader in(quoted);
    auto text = in.string();
    return text ? std::string(*text) : std::string();
  }
  // Which of the vault's keys `text` is, if any.
  static int key_named(std::string_view text) {
    for (std::size_t i = 0; i < kVaultMembers; ++i) {
      if (kVaultKeys[i] == text) return static_cast<int>(i);
    }
    return -1;
  }
  // Which of the four the vault's key `key` is, if any.
  static int member_of(int key) {
    for (std::size_t i = 0; i < kMembers; ++i) {
      if (static_cast<int>(kPositions[i]) == key) return static_cast<int>(i);
    }
    return -1;
  }
  // Whether a value beginning with `first` may be the vault's key `key`: the kind the record reads it
  // as, never null.
  static bool may_begin(std::size_t key, char first) {
    const bool number = first == '-' || (first >= '0' && first <= '9');
    switch (key) {
      case 0: case 2: case 3: return first == '"';
      case 1: case 8: return number;
      case 4: case 5: return first == '{' || first == '[';
      default: return first == '[';
    }
  }
  void keep(const char* from, std::size_t count) {
    if (capturing < 0) return;
    std::string& text = *texts[static_cast<std::size_t>(capturing)];
    if (text.size() + count > kMemberTextMax) return fail("a member too long");
    text.append(from, count);
  }
  // A top-level value that begins with `first` begins: the vault's key `key` (none where it is
  // another), kept when it is one of the four.
  void begin_value(int key, char first) {
    in_value = true;
    capturing = -1;
    if (key < 0) return;
    bool& seen = present[static_cast<std::size_t>(key)];
    if (seen) return fail("a repeated member");
    seen = true;
    if (!may_begin(static_cast<std::size_t>(key), first)) return fail("a member of another kind");
    capturing = member_of(key);
    if (capturing >= 0) texts[static_cast<std::size_t>(capturing)].emplace();
  }
  void end_value() {
    in_value = false;
    capturing = -1;
  }

  // Reads a string's characters from `at` up to its closing quotation mark (answered, and `in_string`
  // left), or to the piece's end (answered as `end`). A quotation mark closes the string unless an odd
  // run of backslashes stands before it, an unpaired one carried over from the piece before counting
  // where the run reaches back to the piece's start.
  const char* through_string(const char* at, const char* end) {
    const char* const from = at;
    const auto escapes = [&](const char* before) {
      const char* run = before;
      while (run > from && run[-1] == '\\') --run;
      const std::size_t count = static_cast<std::size_t>(before - run) + (run == from && escaped ? 1 : 0);
      return count % 2 == 1;
    };
    for (const char* search = at;;) {
      const auto* quote = static_cast<const char*>(std::memchr(search, '"', static_cast<std::size_t>(end - search)));
      if (quote == nullptr) {
        escaped = escapes(end);
        return end;
      }
      if (!escapes(quote)) {
        escaped = false;
        in_string = false;
        return quote;
      }
      search = quote + 1;
    }
  }

  void take(std::string_view piece) {
    const char* at = piece.data();
    const char* const end = at + piece.size();
    while (at < end && !fault && !ended) {
      if (in_string) {
        const char* from = at;
        const char* stop = through_string(at, end);
        const bool closed = !in_string;
        if (naming) {
          if (name.size() + static_cast<std::size_t>(stop - from) <= kNameMax) {
            name.append(from, stop);
          } else {
            name_too_long = true;
          }
          if (closed) {
            naming = false;
            slot = Slot::Colon;
          }
        } else {
          keep(from, static_cast<std::size_t>(stop - from) + (closed ? 1 : 0));
        }
        at = closed ? stop + 1 : end;
        continue;
      }
      // Inside a record of no interest (a credential, a folder): only its strings and brackets count.
      if (in_value && capturing < 0 && depth > 1) {
        while (at < end) {
          const char c = *at++;
          if (c == '"') {
            in_string = true;
            escaped = false;
            break;
          }
          if (c == '{' || c == '[') {
            ++depth;
          } else if (c == '}' || c == ']') {
            if (--depth == 1) {
              end_value();
              break;
            }
          } else if (c == '\0') {
            return fail("a NUL byte");
          }
        }
        continue;
      }
      const char c = *at++;
      switch (c) {
        case ' ': case '\t': case '\n': case '\r':
          if (in_value && depth > 1) keep(&c, 1);
          continue;
        default: break;
      }
      // The whole reading takes a NUL byte outside a string for the end of the text: after the record
      // the rest is not read, anywhere before it the record is unfinished.
      if (c == '\0') {
        if (outer == Outer::After) {
          ended = true;
          return;
        }
        return fail("a NUL byte");
      }
      if (outer == Outer::Before) {
        if (c == '{') {
          outer = Outer::Object;
        } else if (c == '[') {
          outer = Outer::Array;
        } else {
          return fail("no record");
        }
        depth = 1;
        slot = Slot::Name;
        continue;
      }
      if (outer == Outer::After) return fail("trailing characters");
      if (depth == 1 && !in_value) {
        // Between the top-level values: a name, a colon, a separator or the end.
        const bool closing = c == (outer == Outer::Object ? '}' : ']');
        if (closing && (slot == Slot::Name || slot == Slot::Next)) {
          depth = 0;
          outer = Outer::After;
          continue;
        }
        if (c == ',' && slot == Slot::Next) {
          slot = Slot::Name;
          if (outer == Outer::Array) ++element;
          continue;
        }
        if (outer == Outer::Object) {
          if (slot == Slot::Name && c == '"') {
            in_string = true;
            escaped = false;
            naming = true;
            name.clear();
            name_too_long = false;
            continue;
          }
          if (slot == Slot::Colon && c == ':') {
            slot = Slot::Value;
            continue;
          }
          if (slot != Slot::Value) return fail("a malformed member");
          begin_value(key_named(name_read()), c);
        } else {
          if (slot != Slot::Name) return fail("a malformed element");
          if (element >= kVaultMembers) return fail("a positional form too long");
          begin_value(static_cast<int>(element), c);
        }
        slot = Slot::Next;
        // The value's first character is read below.
      }
      // Inside a top-level value.
      if (c == '"') {
        in_string = true;
        escaped = false;
        keep(&c, 1);
        continue;
      }
      if (c == '{' || c == '[') {
        ++depth;
        keep(&c, 1);
        continue;
      }
      if (c == '}' || c == ']') {
        if (depth == 1) {
          // The container ends right after a scalar value.
          end_value();
          depth = 0;
          outer = Outer::After;
          continue;
        }
        --depth;
        keep(&c, 1);
        if (depth == 1) end_value();
        continue;
      }
      if (c == ',' && depth == 1) {
        end_value();
        slot = Slot::Name;
        if (outer == Outer::Array) ++element;
        continue;
      }
      keep(&c, 1);
    }
  }

  json::ReadResult<PayloadOrder> finish() {
    if (fault) return std::unexpected(*fault);
    if (outer != Outer::After || in_string) return std::unexpected(json::ReadError{json::ReadErrorKind::Syntax, "an unfinished record", 0});
    PayloadOrder order;
    const auto read_member = [&](std::size_t i, auto&& read) -> json::ReadStatus {
      if (!texts[i]) return {};
      json::TextReader in(*texts[i]);
      return in.read_document([&] { return read(in); });
    };
    QUILLORA_JSON_TRY(read_member(0, [&](json::TextReader& in) { return json::store(order.id, uuid_value(in)); }));
    QUILLORA_JSON_TRY(read_member(1, [&](json::TextReader& in) {
      return json::store(order.payload_version, json::integer_value<std::uint16_t>(in));
    }));
    QUILLORA_JSON_TRY(read_member(2, [&](json::TextReader& in) {
      return json::store(order.generation, json::integer_value<std::uint64_t>(in));
    }));
    QUILLORA_JSON_TRY(read_member(3, [&](json::TextReader& in) { return read_list(in, order.replaced_keys, read_key_salt); }));
    for (const std::size_t required : {0, 1, 2, 3, 7}) {
      if (!present[required]) {
        return std::unexpected(json::ReadError{json::ReadErrorKind::MissingField,
                                               "missing field `" + std::string(kVaultKeys[required]) + "`", 0});
      }
    }
    return order;
  }
};

PayloadOrderReading::PayloadOrderReading() : state_(std::make_unique<State>()) {}
PayloadOrderReading::~PayloadOrderReading() = default;

void PayloadOrderReading::take(std::span<const std::uint8_t> piece) {
  state_->take(std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size()));
}

json::ReadResult<PayloadOrder> PayloadOrderReading::finish() { return state_->finish(); }

json::ReadResult<PayloadOrder> read_vault_payload_order(std::span<const std::uint8_t> plaintext) {
  PayloadOrderReading reading;
  reading.take(plaintext);
  return reading.finish();
}

json::ReadResult<Vault> parse_vault_payload(std::span<const std::uint8_t> plaintext) {
  return parse_vault_payload(std::string_view(reinterpret_cast<const char*>(plaintext.data()), plaintext.size()));
}

}  // namespace quillora
