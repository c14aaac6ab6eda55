/*
 * Converts a vault key with its derivation settings to sealed Base64 text and back. Sealing copies
 * the key material into a record, writes it as JSON, has the protector seal those bytes and
 * encodes the result. Opening runs the same stages in reverse and checks the input at each one, so
 * a value reaches the caller only if all of them succeed. The key exists in clear form between the
 * stages, which is why the JSON is built in secret types and the parsed tree is wiped.
 */
#include "infrastructure/windows_hello/hello_unlock_material.hpp"

#include <string_view>

#include "domain/identifier.hpp"
#include "support/base64.hpp"
#include "support/json/json_reader.hpp"
#include "support/json/json_record.hpp"
#include "support/json/json_writer.hpp"

namespace quillora {
namespace {

// Indexes into this table are used by both read_record and serialize_hello_material, so the order
// here has to match the field order in both.
constexpr std::string_view kKeys[] = {"key", "salt", "memoryCostKib", "iterations", "parallelism"};

template <class Bytes>
json::ReadResult<Bytes> read_byte_array(json::Value& value) {
  json::Array* items = value.if_array();
  if (items == nullptr) return std::unexpected(json::invalid_type(value, "a sequence"));
  Bytes out;
  // Reserving the full size up front spares reallocations while the bytes are added, so the key is
  // not copied from one growing buffer to the next.
  out.reserve(items->size());
  for (json::Value& item : *items) {
    // One element that is not an integer from 0 to 255 fails the whole array: [7,256] gives an
    // error, not a shortened key.
    QUILLORA_JSON_TRY_ASSIGN(byte, json::read_integer<std::uint8_t>(item));
    out.push_back(byte);
  }
  return out;
}

json::ReadResult<HelloUnlockMaterial> read_record(json::Value& value) {
  QUILLORA_JSON_TRY_ASSIGN(record, json::Record::open(value, kKeys, json::kStoredRecordPolicy));
  HelloUnlockMaterial material;
  QUILLORA_JSON_TRY(record.required(0, material.key, read_byte_array<SecretBytes>));
  QUILLORA_JSON_TRY(record.required(1, material.salt, read_byte_array<std::vector<std::uint8_t>>));
  QUILLORA_JSON_TRY(record.required(2, material.memory_cost_kib, json::read_integer<std::uint32_t>));
  QUILLORA_JSON_TRY(record.required(3, material.iterations, json::read_integer<std::uint32_t>));
  QUILLORA_JSON_TRY(record.required(4, material.parallelism, json::read_integer<std::uint32_t>));
  return material;
}

// The integers of the tree, the key's bytes among them, are plain values: they are wiped before the
// tree is released, whether the record was read or refused.
void wipe_integers(json::Value& value) {
  if (json::Array* items = value.if_array()) {
    for (json::Value& item : *items) wipe_integers(item);
  } else if (json::Object* members = value.if_object()) {
    for (json::Member& member : *members) wipe_integers(member.value);
  } else if (const json::Integer* integer = value.if_integer()) {
    // The accessor hands out a pointer to const, hence the cast. The numbers are destroyed by
    // this, so it may run only once the record has been copied out of the tree.
    wipe(const_cast<json::Integer*>(integer), sizeof *integer);
  }
}

template <class Bytes>
void write_byte_array(json::SecretWriter& writer, const Bytes& bytes) {
  writer.begin_array();
  for (const std::uint8_t byte : bytes) writer.unsigned_integer(byte);
  writer.end_array();
}

AppError unavailable() { return AppError(AppErrorKind::WindowsHelloUnavailable); }

}  // namespace

// Clears the three plain integers, which do not clear themselves; key and salt are left to their
// own destructors.
HelloUnlockMaterial::~HelloUnlockMaterial() {
  wipe(&memory_cost_kib, sizeof memory_cost_kib);
  wipe(&iterations, sizeof iterations);
  wipe(&parallelism, sizeof parallelism);
}

HelloUnlockMaterial key_material_to_hello_material(const VaultKeyMaterial& key) {
  HelloUnlockMaterial material;
  material.key = key.key;
  material.salt = key.salt;
  material.memory_cost_kib = key.memory_cost_kib;
  material.iterations = key.iterations;
  material.parallelism = key.parallelism;
  return material;
}

Result<VaultKeyMaterial> hello_material_to_key_material(const HelloUnlockMaterial& material) {
  // The JSON reader accepts a key array of any length, even an empty one, so the length is
  // enforced here, before the material can become a vault key.
  if (material.key.size() != VAULT_KEY_LEN) return std::unexpected(unavailable());
  VaultKeyMaterial key;
  key.key = material.key;
  key.salt = material.salt;
  key.memory_cost_kib = material.memory_cost_kib;
  key.iterations = material.iterations;
  key.parallelism = material.parallelism;
  return key;
}

SecretString serialize_hello_material(const HelloUnlockMaterial& material) {
  json::SecretWriter writer(json::Layout::Compact);
  writer.begin_object().key(kKeys[0]);
  // Bytes are written as a list of decimal numbers, not as text: the bytes 1 and 255 become
  // [1,255], the form read_byte_array expects.
  write_byte_array(writer, material.key);
  writer.key(kKeys[1]);
  write_byte_array(writer, material.salt);
  writer.key(kKeys[2])
      .unsigned_integer(material.memory_cost_kib)
      .key(kKeys[3])
      .unsigned_integer(material.iterations)
      .key(kKeys[4])
      .unsigned_integer(material.parallelism)
      .end_object();
  return writer.take();
}

std::optional<HelloUnlockMaterial> read_hello_material(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::nullopt;
  auto material = read_record(*value);
  // Placed before the test of the result, so that the early return for a refused record cannot
  // skip it.
  wipe_integers(*value);
  if (!material) return std::nullopt;
  return std::move(*material);
}

Result<std::string> protect_unlock_material(UnlockMaterialProtector& protector, const VaultKeyMaterial& key) {
  const SecretString text = serialize_hello_material(key_material_to_hello_material(key));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto sealed = protector.protect(std::span(bytes, text.size()));
  // Here the protector's own error is passed on, whereas opening answers unavailable whatever the
  // protector reports.
  if (!sealed) return std::unexpected(std::move(sealed.error()));
  return base64_encode(*sealed);
}

Result<StoredUnlockMaterial> unprotect_unlock_material(UnlockMaterialProtector& protector, const HelloState& state) {
  // The id and the Base64 are checked first, so malformed state is refused without calling the
  // protector.
  const auto vault_id = Uuid::parse(state.vault_id);
  if (!vault_id) return std::unexpected(unavailable());
  const auto sealed = base64_decode(state.protected_context);
  if (!sealed) return std::unexpected(unavailable());
  auto plaintext = protector.unprotect(*sealed);
  if (!plaintext) return std::unexpected(unavailable());
  // This is only a view into plaintext, which must stay alive until the material has been read
  // from it.
  const std::string_view text(reinterpret_cast<const char*>(plaintext->data()), plaintext->size());
  const auto material = read_hello_material(text);
  if (!material) return std::unexpected(unavailable());
  auto key = hello_material_to_key_material(*material);
  if (!key) return std::unexpected(std::move(key.error()));
  return StoredUnlockMaterial{*vault_id, std::move(*key)};
}

}  // namespace quillora
