#pragma once
// A vault cipher without cryptography, for use-case tests: the "key" is a cheap function of the
// password and a per-key salt, and the file is the salt, a key check, the payload text in clear and a
// check of all three that stands for the real cipher's tag. It keeps the real cipher's contract (wrong
// password, other key, damaged file, a sealing told by the header and the end alone) so the use
// cases' branches can be driven, and counts seals so tests can see every save.

#include <algorithm>
#include <array>
#include <cstring>

#include "application/ports/vault_cipher.hpp"
#include "domain/payload_codec.hpp"
#include "fakes/fake_port.hpp"
#include "fakes/fake_sha256_hasher.hpp"

namespace quillora::testing {

class FakeVaultCipher final : public VaultCipher, public FakePort {
 public:
  Result<CreatedVaultFile> create(const Vault& vault, std::string_view password) override {
    if (auto error = enter("create")) return std::unexpected(*error);
    VaultKeyMaterial key = make_key(password);
    SealedFile file = write(vault, key);
    return CreatedVaultFile{std::move(file), std::move(key)};
  }

  Result<VaultKeyMaterial> new_key(std::string_view password) override {
    if (auto error = enter("new_key")) return std::unexpected(*error);
    return make_key(password);
  }

  Result<OpenedVault> open_with_password(const SealedFile& file, std::string_view password) override {
    if (auto error = enter("open_with_password")) return std::unexpected(*error);
    if (file.size() < kHeader + kCheck) return std::unexpected(AppError(AppErrorKind::VaultCorrupted));
    VaultKeyMaterial key;
    key.salt.assign(file.begin(), file.begin() + VAULT_SALT_LEN);
    key.key = derive(password, key.salt);
    key.memory_cost_kib = DEFAULT_KDF_MEMORY_KIB;
    key.iterations = DEFAULT_KDF_ITERATIONS;
    key.parallelism = DEFAULT_KDF_PARALLELISM;
    if (!std::equal(key.key.begin(), key.key.end(), file.begin() + VAULT_SALT_LEN)) {
      return std::unexpected(AppError(AppErrorKind::InvalidMasterPassword));
    }
    if (!checked(file)) return std::unexpected(AppError(AppErrorKind::VaultCorrupted));
    auto vault = read(file);
    if (!vault) return std::unexpected(std::move(vault.error()));
    const bool migrated = vault->payload_version != CURRENT_PAYLOAD_VERSION;
    vault->payload_version = CURRENT_PAYLOAD_VERSION;
    return OpenedVault{std::move(*vault), std::move(key), migrated};
  }

  Result<SealedFile> seal(const Vault& vault, const VaultKeyMaterial& key) override {
    if (auto error = enter("seal")) return std::unexpected(*error);
    return write(vault, key);
  }

  // The payload text as it stands under the new key's header and a new check.
  Result<SealedFile> reseal(const SealedFile& file, const VaultKeyMaterial& from, const VaultKeyMaterial& to) override {
    if (auto error = enter("reseal")) return std::unexpected(*error);
    if (auto opened = opened_with_key(file, from); !opened) return std::unexpected(std::move(opened.error()));
    const auto payload = payload_of(file);
    SealedFile resealed(to.salt.begin(), to.salt.end());
    resealed.insert(resealed.end(), to.key.begin(), to.key.end());
    resealed.insert(resealed.end(), payload.begin(), payload.end());
    const auto check = check_of(resealed);
    resealed.insert(resealed.end(), check.begin(), check.end());
    return resealed;
  }

  Result<VaultOpenedWithKey> open_with_key(const SealedFile& file, const VaultKeyMaterial& key) override {
    if (auto error = enter("open_with_key")) return std::unexpected(*error);
    return opened_with_key(file, key);
  }

  // As open_with_key, the digest taken as FakeSha256Hasher takes it of the payload text.
  Result<SealedContent> read_content(const SealedFile& file, const VaultKeyMaterial& key) override {
    if (auto error = enter("read_content")) return std::unexpected(*error);
    auto opened = opened_with_key(file, key);
    if (!opened) return std::unexpected(std::move(opened.error()));
    SealedContent content{opened->vault.id, opened->vault.generation, opened->vault.replaced_keys, {}, opened->vault.lineage};
    FakeSha256Hasher().digest(payload_of(file), content.content);
    return content;
  }

  // As the real cipher tells it: the header, the end (where the check stands) and the length, so that
  // a file changed in its middle has the sealing it had.
  VaultFileVersion sealing_of(const SealedFile& file) override {
    SealedFile told(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min(file.size(), kHeader)));
    told.insert(told.end(), file.end() - static_cast<std::ptrdiff_t>(std::min(file.size(), kEnd)), file.end());
    for (std::size_t i = 0; i < 8; ++i) told.push_back(static_cast<std::uint8_t>(file.size() >> (8 * i)));
    VaultFileVersion version;
    FakeSha256Hasher().digest(told, version.digest);
    return version;
  }

  // Gathers the pieces and reads them whole.
  std::unique_ptr<VaultFileReading> read_in_pieces(KeyAtHand key_at_hand) override {
    enter("read_in_pieces");
    return std::make_unique<WholeReading>(*this, std::move(key_at_hand));
  }

 private:
  class WholeReading final : public VaultFileReading {
   public:
    WholeReading(VaultCipher& cipher, KeyAtHand key_at_hand) : cipher_(cipher), key_at_hand_(std::move(key_at_hand)) {}
    void take(std::span<const std::uint8_t> piece) override { file_.insert(file_.end(), piece.begin(), piece.end()); }
    PiecewiseContent finish() override {
      PiecewiseContent found;
      found.sealing = cipher_.sealing_of(file_);
      found.header = cipher_.read_header(file_);
      if (!found.header) return found;
      if (const VaultKeyMaterial* key = key_at_hand_(found.header->key)) found.content = cipher_.read_content(file_, *key);
      return found;
    }

   private:
    VaultCipher& cipher_;
    KeyAtHand key_at_hand_;
    SealedFile file_;
  };

  static Result<VaultOpenedWithKey> opened_with_key(const SealedFile& file, const VaultKeyMaterial& key) {
    if (file.size() < kHeader + kCheck) return std::unexpected(AppError(AppErrorKind::VaultCorrupted));
    if (!std::equal(key.key.begin(), key.key.end(), file.begin() + VAULT_SALT_LEN)) {
      return std::unexpected(AppError(AppErrorKind::SyncReauthenticationRequired));
    }
    if (!checked(file)) return std::unexpected(AppError(AppErrorKind::VaultCorrupted));
    auto vault = read(file);
    if (!vault) return std::unexpected(std::move(vault.error()));
    // An older payload is brought up to date, as opening with the password does.
    const bool migrated = vault->payload_version != CURRENT_PAYLOAD_VERSION;
    vault->payload_version = CURRENT_PAYLOAD_VERSION;
    return VaultOpenedWithKey{std::move(*vault), migrated};
  }

 public:
  Result<void> verify_password(const VaultKeyMaterial& key, std::string_view password) override {
    if (auto error = enter("verify_password")) return std::unexpected(*error);
    if (derive(password, key.salt) != key.key) return std::unexpected(AppError(AppErrorKind::InvalidMasterPassword));
    return {};
  }

  Result<SealedVaultHeader> read_header(const SealedFile& file) override {
    if (auto error = enter("read_header")) return std::unexpected(*error);
    if (file.size() < kHeader + kCheck) return std::unexpected(AppError(AppErrorKind::VaultCorrupted));
    auto vault = read(file);
    if (!vault) return std::unexpected(std::move(vault.error()));
    return SealedVaultHeader{vault->id, key_id_of(file)};
  }

  Result<VaultKeyMaterial> derive_key(const SealedFile& file, std::string_view password) override {
    if (auto error = enter("derive_key")) return std::unexpected(*error);
    if (file.size() < kHeader + kCheck) return std::unexpected(AppError(AppErrorKind::VaultCorrupted));
    const VaultKeyId id = key_id_of(file);
    return VaultKeyMaterial{derive(password, id.salt), id.salt, id.memory_cost_kib, id.iterations, id.parallelism};
  }

  // The vault a sealed file holds, for assertions.
  static Vault contents(const SealedFile& file) { return *read(file); }

 private:
  static constexpr std::size_t kHeader = VAULT_SALT_LEN + VAULT_KEY_LEN;
  static constexpr std::size_t kCheck = 8;  // the end of the file, standing for the real cipher's tag
  static constexpr std::size_t kEnd = 32;   // how much of the end the sealing tells

  static std::span<const std::uint8_t> payload_of(const SealedFile& file) {
    return std::span(file).subspan(kHeader, file.size() - kHeader - kCheck);
  }
  static std::array<std::uint8_t, kCheck> check_of(std::span<const std::uint8_t> sealed) {
    std::uint64_t h = 1469598103934665603ull;
    for (auto b : sealed) h = (h ^ b) * 1099511628211ull;
    std::array<std::uint8_t, kCheck> check{};
    for (std::size_t i = 0; i < kCheck; ++i) check[i] = static_cast<std::uint8_t>(h >> (8 * i));
    return check;
  }
  // Whether the file's check stands for all it holds before it: a change anywhere is told.
  static bool checked(const SealedFile& file) {
    const auto check = check_of(std::span(file).first(file.size() - kCheck));
    return std::equal(check.begin(), check.end(), file.end() - kCheck);
  }

  static VaultKeyId key_id_of(const SealedFile& file) {
    return {KeySalt(file.begin(), file.begin() + VAULT_SALT_LEN), DEFAULT_KDF_MEMORY_KIB, DEFAULT_KDF_ITERATIONS,
            DEFAULT_KDF_PARALLELISM};
  }

  static SecretBytes derive(std::string_view password, const std::vector<std::uint8_t>& salt) {
    SecretBytes key(VAULT_KEY_LEN, 0);
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t round = 0; round < VAULT_KEY_LEN; ++round) {
      for (unsigned char c : password) h = (h ^ c) * 1099511628211ull;
      for (auto s : salt) h = (h ^ s) * 1099511628211ull;
      key[round] = static_cast<std::uint8_t>(h >> 24);
    }
    return key;
  }

  VaultKeyMaterial make_key(std::string_view password) {
    VaultKeyMaterial key;
    {
      std::lock_guard lock(mutex_);
      key.salt.assign(VAULT_SALT_LEN, static_cast<std::uint8_t>(++salts_));
    }
    key.key = derive(password, key.salt);
    key.memory_cost_kib = DEFAULT_KDF_MEMORY_KIB;
    key.iterations = DEFAULT_KDF_ITERATIONS;
    key.parallelism = DEFAULT_KDF_PARALLELISM;
    return key;
  }

  static SealedFile write(const Vault& vault, const VaultKeyMaterial& key) {
    SealedFile file(key.salt.begin(), key.salt.end());
    file.insert(file.end(), key.key.begin(), key.key.end());
    const SecretString text = serialize_vault_payload(vault);
    file.insert(file.end(), text.data(), text.data() + text.size());
    const auto check = check_of(file);
    file.insert(file.end(), check.begin(), check.end());
    return file;
  }

  static Result<Vault> read(const SealedFile& file) {
    if (file.size() < kHeader + kCheck) return std::unexpected(AppError(AppErrorKind::VaultCorrupted));
    auto vault = parse_vault_payload(payload_of(file));
    if (!vault) return std::unexpected(AppError(AppErrorKind::VaultCorrupted));
    return std::move(*vault);
  }

  int salts_ = 0;
};

}  // namespace quillora::testing
