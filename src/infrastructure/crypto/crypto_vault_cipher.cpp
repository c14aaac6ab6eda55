#include "infrastructure/crypto/crypto_vault_cipher.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "domain/payload_codec.hpp"
#include "domain/payload_normalization.hpp"
#include "domain/vault_envelope.hpp"
#include "infrastructure/crypto/crypto_primitives.hpp"
#include "infrastructure/crypto/vault_key.hpp"
#include "support/base64.hpp"
#include "support/plain_ascii.hpp"
#include "support/secret_buffer.hpp"

namespace quillora {
namespace {

using Nonce = std::array<std::uint8_t, VAULT_NONCE_LEN>;

std::unexpected<AppError> fail(AppErrorKind kind) { return std::unexpected(AppError(kind)); }

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Result<Nonce> decode_nonce(std::string_view text) {
  const auto bytes = base64_decode(text);
  if (!bytes || bytes->size() != VAULT_NONCE_LEN) return fail(AppErrorKind::VaultCorrupted);
  Nonce nonce{};
  std::copy(bytes->begin(), bytes->end(), nonce.begin());
  return nonce;
}

bool in_range(std::uint32_t value, std::uint32_t min, std::uint32_t max) { return value >= min && value <= max; }

bool payload_version_supported(std::uint16_t version) { return version >= 1 && version <= CURRENT_PAYLOAD_VERSION; }

// What both openings check first, in this order, before any key is touched.
struct CheckedHeader {
  VaultEnvelopeReading envelope;  // its ciphertext text may be a view into the file's bytes
  std::vector<std::uint8_t> salt;
};

Result<CheckedHeader> check_envelope(json::ReadResult<VaultEnvelopeReading> envelope) {
  // The reader's diagnostic stays here: a file is either a vault or it is not.
  if (!envelope) return fail(AppErrorKind::VaultCorrupted);
  const VaultEnvelopeHeader& header = envelope->header;
  if (header.magic != VAULT_MAGIC) return fail(AppErrorKind::VaultCorrupted);
  if (header.format_version != VAULT_FORMAT_VERSION || header.kdf.algorithm != VAULT_KDF_ALGORITHM ||
      header.cipher.algorithm != VAULT_CIPHER_ALGORITHM) {
    return fail(AppErrorKind::UnsupportedVaultVersion);
  }
  // The bounds keep what a file can make us spend on Argon2id (memory and time) limited.
  if (!in_range(header.kdf.memory_cost_kib, KDF_MEMORY_KIB_MIN, KDF_MEMORY_KIB_MAX) ||
      !in_range(header.kdf.iterations, KDF_ITERATIONS_MIN, KDF_ITERATIONS_MAX) ||
      !in_range(header.kdf.parallelism, KDF_PARALLELISM_MIN, KDF_PARALLELISM_MAX)) {
    return fail(AppErrorKind::VaultCorrupted);
  }
  auto salt = base64_decode(header.salt);
  if (!salt || salt->size() != VAULT_SALT_LEN) return fail(AppErrorKind::VaultCorrupted);
  return CheckedHeader{std::move(*envelope), std::move(*salt)};
}

Result<CheckedHeader> read_checked_header(std::span<const std::uint8_t> file) {
  if (file.size() > VAULT_FILE_MAX_BYTES) return fail(AppErrorKind::VaultCorrupted);
  return check_envelope(read_vault_envelope(file));
}

// read_header's answer for a checked header.
Result<SealedVaultHeader> header_of(const CheckedHeader& checked) {
  const VaultEnvelopeHeader& header = checked.envelope.header;
  const auto vault_id = Uuid::parse(header.vault_id);
  if (!vault_id) return fail(AppErrorKind::VaultCorrupted);
  // A verifier no key can match would make the file look sealed under a key nobody holds.
  const auto verifier = base64_decode(header.key_verifier);
  if (!decode_nonce(header.nonce) || !verifier || verifier->size() != KEY_VERIFIER_LEN) {
    return fail(AppErrorKind::VaultCorrupted);
  }
  return SealedVaultHeader{*vault_id, VaultKeyId{checked.salt, header.kdf.memory_cost_kib, header.kdf.iterations,
                                                 header.kdf.parallelism}};
}

// open_with_key's checks of a key against a checked header, in its order: the nonce they let through.
Result<Nonce> check_key(const CheckedHeader& checked, const VaultKeyMaterial& key) {
  const VaultEnvelopeHeader& header = checked.envelope.header;
  // A file re-keyed elsewhere (new salt, other parameters, another password) needs the password again.
  if (key.salt.size() != VAULT_SALT_LEN || key.salt != checked.salt ||
      header.kdf.memory_cost_kib != key.memory_cost_kib || header.kdf.iterations != key.iterations ||
      header.kdf.parallelism != key.parallelism) {
    return fail(AppErrorKind::SyncReauthenticationRequired);
  }
  const auto verifier = base64_decode(header.key_verifier);
  if (!verifier) return fail(AppErrorKind::VaultCorrupted);
  if (!check_key_verifier(key.key, *verifier)) return fail(AppErrorKind::SyncReauthenticationRequired);
  return decode_nonce(header.nonce);
}

// read_content's answer for a payload read and digested: its order members, checked against the
// header's vault.
Result<SealedContent> content_of(json::ReadResult<PayloadOrder> order, std::string_view vault_id,
                                 const std::optional<crypto::Digest>& digest) {
  if (!order) return fail(AppErrorKind::VaultCorrupted);
  if (vault_id != order->id.to_string()) return fail(AppErrorKind::SyncVaultMismatch);
  if (!payload_version_supported(order->payload_version)) return fail(AppErrorKind::UnsupportedVaultVersion);
  if (!digest) return fail(AppErrorKind::CryptoFailure);
  return SealedContent{order->id, order->generation, std::move(order->replaced_keys), *digest, std::move(order->lineage)};
}

// Decrypts the payload under `key`: the Base64 is decoded into one buffer of its final size, which the
// payload is then decrypted in, so the largest texts of an opening are neither copied nor zero-filled
// on the way. The associated data is rebuilt from the values read, not taken from the file's bytes.
Result<SecretBuffer> decrypt_payload(std::span<const std::uint8_t> key, const VaultEnvelopeReading& envelope,
                                     const Nonce& nonce) {
  const std::string_view text = envelope.ciphertext_text();
  const std::optional<std::size_t> size = base64_decoded_size(text);
  if (!size) return fail(AppErrorKind::VaultCorrupted);
  SecretBuffer payload(*size);  // wiped when released, whatever happens below
  if (!base64_decode_to(text, payload.data())) return fail(AppErrorKind::VaultCorrupted);
  const std::string aad = vault_header_aad(envelope.header);
  const auto opened = crypto::aes_256_gcm_open_in_place(key, nonce, bytes_of(aad), payload);
  if (!opened) {
    return fail(opened.error() == crypto::AeadFailure::Setup ? AppErrorKind::CryptoFailure
                                                             : AppErrorKind::VaultCorrupted);
  }
  payload.resize(*opened);
  return payload;
}


}  // namespace

Result<DecryptedVault> read_decrypted_vault(std::span<const std::uint8_t> plaintext, std::string_view header_vault_id,
                                            AppErrorKind other_vault) {
  auto vault = parse_vault_payload(plaintext);
  if (!vault) return fail(AppErrorKind::VaultCorrupted);
  if (header_vault_id != vault->id.to_string()) return fail(other_vault);
  if (!payload_version_supported(vault->payload_version)) return fail(AppErrorKind::UnsupportedVaultVersion);
  const bool migrated = normalize_vault_payload(*vault);
  return DecryptedVault{std::move(*vault), migrated};
}

namespace {

// The plaintext is wiped when it goes out of scope, whatever happens.
Result<DecryptedVault> decrypt_and_read(std::span<const std::uint8_t> key, const VaultEnvelopeReading& envelope,
                                        const Nonce& nonce, AppErrorKind other_vault) {
  auto plaintext = decrypt_payload(key, envelope, nonce);
  if (!plaintext) return std::unexpected(plaintext.error());
  return read_decrypted_vault(*plaintext, envelope.header.vault_id, other_vault);
}

}  // namespace

Result<CreatedVaultFile> CryptoVaultCipher::create(const Vault& vault, std::string_view password) {
  auto material = new_key(password);
  if (!material) return std::unexpected(material.error());
  auto file = seal(vault, *material);
  if (!file) return std::unexpected(file.error());  // `material` and its key are wiped on the way out
  return CreatedVaultFile{std::move(*file), std::move(*material)};
}

Result<VaultKeyMaterial> CryptoVaultCipher::new_key(std::string_view password) {
  std::vector<std::uint8_t> salt(VAULT_SALT_LEN);
  random_.fill(salt);
  auto key = derive_vault_key(password, salt, DEFAULT_KDF_MEMORY_KIB, DEFAULT_KDF_ITERATIONS, DEFAULT_KDF_PARALLELISM);
  if (!key) return std::unexpected(key.error());
  return VaultKeyMaterial{std::move(*key), std::move(salt), DEFAULT_KDF_MEMORY_KIB, DEFAULT_KDF_ITERATIONS,
                          DEFAULT_KDF_PARALLELISM};
}

namespace {

// Seals the payload in `buffer` (the payload text followed by room for the tag) where it stands, and
// writes the file with its Base64: the payload is neither copied nor zero-filled on the way.
Result<SealedFile> seal_in_place(RandomSource& random, std::string_view vault_id, std::span<std::uint8_t> buffer,
                                 const VaultKeyMaterial& key) {
  Nonce nonce{};
  random.fill(nonce);
  const auto verifier = compute_key_verifier(key.key);
  if (!verifier) return fail(AppErrorKind::CryptoFailure);

  VaultEnvelopeHeader header;
  header.magic = VAULT_MAGIC;
  header.format_version = VAULT_FORMAT_VERSION;
  header.vault_id = vault_id;
  header.kdf = {std::string(VAULT_KDF_ALGORITHM), key.memory_cost_kib, key.iterations, key.parallelism};
  header.cipher = {std::string(VAULT_CIPHER_ALGORITHM)};
  header.salt = base64_encode(key.salt);
  header.nonce = base64_encode(nonce);
  header.key_verifier = base64_encode(*verifier);

  const std::string aad = vault_header_aad(header);
  // On failure the buffer, part plaintext, is wiped as the caller drops it.
  if (!crypto::aes_256_gcm_seal_in_place(key.key, nonce, bytes_of(aad), buffer)) return fail(AppErrorKind::CryptoFailure);
  SealedFile file = serialize_vault_file(header, buffer);
  // A file the program would refuse to open is never written over the one it can.
  if (file.size() > VAULT_FILE_MAX_BYTES) return fail(AppErrorKind::CryptoFailure);
  return file;
}

}  // namespace

Result<SealedFile> CryptoVaultCipher::seal(const Vault& vault, const VaultKeyMaterial& key) {
  SecretBuffer buffer;
  const std::size_t size = write_vault_payload(vault, buffer, crypto::AES_GCM_TAG_LEN);
  return seal_in_place(random_, vault.id.to_string(), std::span(buffer).first(size + crypto::AES_GCM_TAG_LEN), key);
}

Result<SealedFile> CryptoVaultCipher::seal_payload(std::string_view vault_id, SecretString payload,
                                                   const VaultKeyMaterial& key) {
  SecretBuffer buffer(payload.size() + crypto::AES_GCM_TAG_LEN);
  std::copy(payload.view().begin(), payload.view().end(), buffer.begin());
  payload = SecretString();  // wiped at once: the buffer holds the text now
  return seal_in_place(random_, vault_id, buffer, key);
}

namespace {

// The key `password` derives for a checked header.
Result<VaultKeyMaterial> derive_header_key(const CheckedHeader& checked, std::string_view password) {
  const VaultEnvelopeHeader& header = checked.envelope.header;
  auto key = derive_vault_key(password, checked.salt, header.kdf.memory_cost_kib, header.kdf.iterations,
                              header.kdf.parallelism);
  if (!key) return std::unexpected(key.error());
  return VaultKeyMaterial{std::move(*key), checked.salt, header.kdf.memory_cost_kib, header.kdf.iterations,
                          header.kdf.parallelism};
}

}  // namespace

Result<OpenedVault> CryptoVaultCipher::open_with_password(const SealedFile& file, std::string_view password) {
  auto checked = read_checked_header(file);
  if (!checked) return std::unexpected(checked.error());
  const VaultEnvelopeHeader& header = checked->envelope.header;
  const auto nonce = decode_nonce(header.nonce);
  if (!nonce) return std::unexpected(nonce.error());
  const auto verifier = base64_decode(header.key_verifier);
  if (!verifier) return fail(AppErrorKind::VaultCorrupted);
  auto key = derive_header_key(*checked, password);
  if (!key) return std::unexpected(key.error());
  // Before any decryption: a wrong password is told apart from a damaged file here, and only here.
  if (auto verified = check_key_verifier(key->key, *verifier); !verified) return std::unexpected(verified.error());
  auto vault = decrypt_and_read(key->key, checked->envelope, *nonce, AppErrorKind::VaultCorrupted);
  if (!vault) return std::unexpected(vault.error());
  return OpenedVault{std::move(vault->vault), std::move(*key), vault->migrated};
}

Result<SealedVaultHeader> CryptoVaultCipher::read_header(const SealedFile& file) {
  auto checked = read_checked_header(file);
  if (!checked) return std::unexpected(checked.error());
  return header_of(*checked);
}

Result<VaultKeyMaterial> CryptoVaultCipher::derive_key(const SealedFile& file, std::string_view password) {
  auto checked = read_checked_header(file);
  if (!checked) return std::unexpected(checked.error());
  return derive_header_key(*checked, password);
}

namespace {

// open_with_key's checks, in its order, and the payload they let through, decrypted (wiped when
// released).
Result<SecretBuffer> decrypt_with_key(const SealedFile& file, const VaultKeyMaterial& key, std::string& vault_id) {
  auto checked = read_checked_header(file);
  if (!checked) return std::unexpected(checked.error());
  const auto nonce = check_key(*checked, key);
  if (!nonce) return std::unexpected(nonce.error());
  vault_id = checked->envelope.header.vault_id;
  return decrypt_payload(key.key, checked->envelope, *nonce);
}

}  // namespace

Result<VaultOpenedWithKey> CryptoVaultCipher::open_with_key(const SealedFile& file, const VaultKeyMaterial& key) {
  std::string vault_id;
  auto plaintext = decrypt_with_key(file, key, vault_id);
  if (!plaintext) return std::unexpected(plaintext.error());
  auto vault = read_decrypted_vault(*plaintext, vault_id, AppErrorKind::SyncVaultMismatch);
  if (!vault) return std::unexpected(vault.error());
  return VaultOpenedWithKey{std::move(vault->vault), vault->migrated};
}

Result<SealedContent> CryptoVaultCipher::read_content(const SealedFile& file, const VaultKeyMaterial& key) {
  std::string vault_id;
  auto plaintext = decrypt_with_key(file, key, vault_id);
  if (!plaintext) return std::unexpected(plaintext.error());
  return content_of(read_vault_payload_order(*plaintext), vault_id, crypto::sha256(*plaintext));
}

Result<SealedFile> CryptoVaultCipher::reseal(const SealedFile& file, const VaultKeyMaterial& from,
                                             const VaultKeyMaterial& to) {
  std::string vault_id;
  auto plaintext = decrypt_with_key(file, from, vault_id);
  if (!plaintext) return std::unexpected(plaintext.error());
  if (auto content = content_of(read_vault_payload_order(*plaintext), vault_id, crypto::Digest{}); !content) {
    return std::unexpected(content.error());
  }
  SecretBuffer buffer(plaintext->size() + crypto::AES_GCM_TAG_LEN);
  std::copy(plaintext->begin(), plaintext->end(), buffer.begin());
  *plaintext = SecretBuffer();  // wiped at once: the buffer holds the text now
  return seal_in_place(random_, vault_id, buffer, to);
}

namespace {

// Where the ciphertext's string begins in the start of a vault file: the position of the quotation
// mark that opens the value of the top-level member "ciphertext", once `text` reaches it.
std::optional<std::size_t> ciphertext_start(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  std::size_t string_start = 0;
  std::string_view last_name;  // the top-level member whose value comes next
  bool after_colon = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
        if (depth == 1 && !after_colon) last_name = text.substr(string_start, i - string_start);
      }
      continue;
    }
    switch (c) {
      case '"':
        if (depth == 1 && after_colon && last_name == "ciphertext") return i;
        in_string = true;
        string_start = i + 1;
        break;
      case ':':
        if (depth == 1) after_colon = true;
        break;
      case ',':
        if (depth == 1) {
          after_colon = false;
          last_name = {};
        }
        break;
      case '{':
      case '[':
        ++depth;
        break;
      case '}':
      case ']':
        if (depth == 0) return std::nullopt;
        --depth;
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class PiecewiseVaultReading final : public VaultFileReading {
 public:
  explicit PiecewiseVaultReading(KeyAtHand key_at_hand) : key_at_hand_(std::move(key_at_hand)) {}

  void take(std::span<const std::uint8_t> piece) override {
    std::string_view text(reinterpret_cast<const char*>(piece.data()), piece.size());
    total_ += text.size();
    if (total_ > VAULT_FILE_MAX_BYTES) stage_ = Stage::TooLarge;
    while (!text.empty()) {
      switch (stage_) {
        case Stage::Header: text = take_header(text); break;
        case Stage::Ciphertext: text = take_ciphertext(text); break;
        case Stage::End: text = take_end(text); break;
        case Stage::Whole:
        case Stage::TooLarge: return;
      }
    }
  }

  PiecewiseContent finish() override {
    PiecewiseContent found;
    // Anything short of a file of the program's layout read through (one cut short, too large, laid
    // out otherwise) is for the whole reading to tell.
    if (stage_ != Stage::End || !closed_ || !ended_ || !checked_) {
      found.whole_needed = true;
      return found;
    }
    found.sealing = sealing();
    if (!*checked_) {
      found.header = std::unexpected(checked_->error());
      return found;
    }
    found.header = header_of(**checked_);
    if (!found.header || !keyed_) return found;
    found.content = content();
    return found;
  }

 private:
  enum class Stage : std::uint8_t { Header, Ciphertext, End, Whole, TooLarge };
  // The header's text that is read whole, and the Base64 decoded at a time (3/4 of it decrypted).
  static constexpr std::size_t kHeaderMax = 64 * 1024;
  static constexpr std::size_t kBlock = 16 * 1024;
  // The Base64 of a tag and a little more: it ends every ciphertext.
  static constexpr std::size_t kEnd = 32;

  std::string_view take_header(std::string_view text) {
    const std::size_t had = header_text_.size();
    header_text_.append(text.substr(0, std::min(text.size(), kHeaderMax - std::min(kHeaderMax, had))));
    const auto start = ciphertext_start(header_text_);
    if (!start) {
      if (header_text_.size() >= kHeaderMax) stage_ = Stage::Whole;
      return {};
    }
    // The header read as the file would be with an empty ciphertext: a reading that needs what
    // stands after the ciphertext is not one of the program's layout.
    header_text_.resize(*start + 1);
    sealing_.update(std::span(reinterpret_cast<const std::uint8_t*>(header_text_.data()), header_text_.size()));
    header_text_ += "\"}";
    const auto envelope = read_vault_envelope(
        std::span(reinterpret_cast<const std::uint8_t*>(header_text_.data()), header_text_.size()));
    if (!envelope) {
      stage_ = Stage::Whole;
      return {};
    }
    checked_ = check_envelope(envelope);
    begin_decryption();
    stage_ = Stage::Ciphertext;
    return text.substr(*start + 1 - had);
  }

  void begin_decryption() {
    if (!*checked_) return;
    const auto header = header_of(**checked_);
    if (!header) return;
    const VaultKeyMaterial* key = key_at_hand_(header->key);
    if (key == nullptr) return;
    keyed_ = true;
    const auto nonce = check_key(**checked_, *key);
    if (!nonce) {
      refusal_ = nonce.error();
      return;
    }
    vault_id_ = (*checked_)->envelope.header.vault_id;
    const std::string aad = vault_header_aad((*checked_)->envelope.header);
    opening_.emplace(key->key, *nonce, std::span(reinterpret_cast<const std::uint8_t*>(aad.data()), aad.size()));
    if (!opening_->ok()) refusal_ = AppError(AppErrorKind::CryptoFailure);
  }

  std::string_view take_ciphertext(std::string_view text) {
    // The Base64 runs to the quotation mark that ends the string, or to an escape.
    const auto* first = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t end = static_cast<std::size_t>(skip_plain_ascii(first, first + text.size()) - first);
    const bool ends_here = end < text.size();
    if (ends_here && text[end] != '"' && text[end] != '\\') {
      // A control character, or a byte beyond ASCII that may be no UTF-8, can make the whole file no
      // JSON, header and all: only the whole reading tells.
      stage_ = Stage::Whole;
      return {};
    }
    const std::string_view base64 = text.substr(0, end);
    keep_end(base64);
    if (decrypting()) {
      for (std::size_t at = 0; at < base64.size();) {
        const std::size_t take = std::min(base64.size() - at, kBlock + 4 - pending_.size());
        pending_.append(base64.substr(at, take));
        at += take;
        // Kept back: the last quantum, which may hold the padding that only the end may have.
        if (pending_.size() == kBlock + 4) decode(std::string_view(pending_).substr(0, kBlock), false);
      }
    }
    if (!ends_here) return {};
    if (text[end] == '\\') {
      stage_ = Stage::Whole;  // escapes in the Base64: only a whole reading reads them
      return {};
    }
    if (decrypting()) decode(pending_, true);
    closed_ = true;
    stage_ = Stage::End;
    return text.substr(end + 1);
  }

  std::string_view take_end(std::string_view text) {
    for (const char c : text) {
      if (is_space(c)) continue;
      if (c == '}' && !ended_) {
        ended_ = true;
        continue;
      }
      stage_ = Stage::Whole;  // members after the ciphertext, or anything else
      return {};
    }
    return {};
  }

  bool decrypting() const { return opening_ && !refusal_; }

  // The Base64's last characters: they hold the tag, which tells this sealing from every other.
  void keep_end(std::string_view base64) {
    if (base64.size() >= kEnd) {
      end_.assign(base64.substr(base64.size() - kEnd));
    } else {
      end_.append(base64);
      if (end_.size() > kEnd) end_.erase(0, end_.size() - kEnd);
    }
  }

  VaultFileVersion sealing() {
    sealing_.update(std::span(reinterpret_cast<const std::uint8_t*>(end_.data()), end_.size()));
    std::uint8_t size[8];
    for (std::size_t i = 0; i < sizeof size; ++i) size[i] = static_cast<std::uint8_t>(total_ >> (8 * i));
    sealing_.update(size);
    VaultFileVersion version;
    if (const auto digest = sealing_.finish()) version.digest = *digest;
    return version;
  }

  // Decodes `base64` (from the start of pending_), and decrypts and reads all but the last tag's
  // length of what is decoded so far. `last`: the Base64 ends here.
  void decode(std::string_view base64, bool last) {
    if (!last && base64.find('=') != std::string_view::npos) return corrupted();
    const auto size = base64_decoded_size(base64);
    if (!size) return corrupted();
    const std::size_t had = sealed_.size();
    sealed_.resize(had + *size);
    if (!base64_decode_to(base64, sealed_.data() + had)) return corrupted();
    pending_.erase(0, base64.size());
    if (sealed_.size() <= crypto::AES_GCM_TAG_LEN) {
      if (last) corrupted();
      return;
    }
    const std::size_t body = sealed_.size() - crypto::AES_GCM_TAG_LEN;
    plain_.resize(body);
    if (!opening_->update(std::span<const std::uint8_t>(sealed_).first(body), plain_)) {
      refusal_ = AppError(AppErrorKind::CryptoFailure);
      return;
    }
    digest_.update(plain_);
    order_.take(plain_);
    sealed_.erase(sealed_.begin(), sealed_.begin() + static_cast<std::ptrdiff_t>(body));
    if (last) {
      const auto opened = opening_->finish(sealed_);
      if (!opened) {
        refusal_ = AppError(opened.error() == crypto::AeadFailure::Setup ? AppErrorKind::CryptoFailure
                                                                          : AppErrorKind::VaultCorrupted);
      }
      authenticated_ = opened.has_value();
    }
  }

  void corrupted() { refusal_ = AppError(AppErrorKind::VaultCorrupted); }

  Result<SealedContent> content() {
    if (refusal_) return std::unexpected(*refusal_);
    if (!authenticated_) return std::unexpected(AppError(AppErrorKind::VaultCorrupted));
    return content_of(order_.finish(), vault_id_, digest_.finish());
  }

  KeyAtHand key_at_hand_;
  Stage stage_ = Stage::Header;
  std::size_t total_ = 0;
  std::string header_text_;
  std::optional<Result<CheckedHeader>> checked_;
  bool keyed_ = false;
  std::optional<AppError> refusal_;
  std::string vault_id_;
  std::optional<crypto::Aes256GcmOpening> opening_;
  std::string pending_;                 // Base64 not decoded yet
  std::vector<std::uint8_t> sealed_;    // decoded, not decrypted yet: the tag's length at most between calls
  SecretBuffer plain_;                  // the piece just decrypted, wiped when released
  crypto::Sha256Stream digest_;
  crypto::Sha256Stream sealing_;
  std::string end_;
  PayloadOrderReading order_;
  bool authenticated_ = false;
  bool closed_ = false;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<VaultFileReading> CryptoVaultCipher::read_in_pieces(KeyAtHand key_at_hand) {
  return std::make_unique<PiecewiseVaultReading>(std::move(key_at_hand));
}

VaultFileVersion CryptoVaultCipher::sealing_of(const SealedFile& file) {
  // The reading in pieces tells it, of the files it reads; of the others, all their bytes do.
  PiecewiseVaultReading reading([](const VaultKeyId&) { return nullptr; });
  reading.take(file);
  const PiecewiseContent found = reading.finish();
  if (!found.whole_needed) return found.sealing;
  VaultFileVersion version;
  if (const auto digest = crypto::sha256(file)) version.digest = *digest;
  return version;
}

Result<void> CryptoVaultCipher::verify_password(const VaultKeyMaterial& key, std::string_view password) {
  const auto candidate =
      derive_vault_key(password, key.salt, key.memory_cost_kib, key.iterations, key.parallelism);
  if (!candidate) return std::unexpected(candidate.error());
  const auto verifier = compute_key_verifier(key.key);
  if (!verifier) return std::unexpected(verifier.error());
  return check_key_verifier(*candidate, *verifier);  // the candidate key is wiped as it goes out of scope
}

}  // namespace quillora
