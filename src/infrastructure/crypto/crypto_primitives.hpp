#pragma once
// The cryptographic primitives of the program, as a thin layer over OpenSSL 3 (EVP) and libargon2.
//
// Everything secret that comes out of here (derived keys, decrypted bytes) is a SecretBytes, so every
// path that drops it, failures included, overwrites it with zeros. Ciphertexts, tags and digests of
// public data are plain values. Failures carry no text: the callers turn them into the AppError their
// operation defines, and the libraries' own messages go nowhere.
//
// Thread safety: every function is stateless and may be called from any number of threads at once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "support/secret_memory.hpp"

namespace quillora::crypto {

using Bytes = std::span<const std::uint8_t>;

inline constexpr std::size_t AES_256_KEY_LEN = 32;
inline constexpr std::size_t AES_GCM_NONCE_LEN = 12;
inline constexpr std::size_t AES_GCM_TAG_LEN = 16;
inline constexpr std::size_t SHA256_LEN = 32;

using Digest = std::array<std::uint8_t, SHA256_LEN>;

// Why decryption failed: the cipher could not be set up (a key or nonce of the wrong length, a
// library failure), or the input did not authenticate (shorter than a tag, or a tag that differs).
enum class AeadFailure : std::uint8_t { Setup, Authentication };

// AES-256-GCM with a 32-byte key and a 12-byte nonce: the encrypted bytes followed by the 16-byte
// tag over them and `aad`. Nothing when the key or nonce has the wrong length or the library fails.
std::optional<std::vector<std::uint8_t>> aes_256_gcm_seal(Bytes key, Bytes nonce, Bytes aad, Bytes plaintext);

// The same, in place: `buffer` holds the plaintext followed by AES_GCM_TAG_LEN bytes of room, and
// ends up holding the encrypted bytes followed by the tag. False on the failures above.
bool aes_256_gcm_seal_in_place(Bytes key, Bytes nonce, Bytes aad, std::span<std::uint8_t> buffer);

// The inverse of aes_256_gcm_seal. The plaintext is released only once the tag has been verified;
// before that it lives in a SecretBytes that is wiped when authentication fails.
std::expected<SecretBytes, AeadFailure> aes_256_gcm_open(Bytes key, Bytes nonce, Bytes aad, Bytes sealed);

// The same, in place: `sealed` (encrypted bytes and tag) is decrypted where it stands, and answered is
// the plaintext's length, its first bytes. On failure the buffer holds unauthenticated bytes: the
// caller's buffer must be one that is wiped when released (SecretBuffer), and is dropped.
std::expected<std::size_t, AeadFailure> aes_256_gcm_open_in_place(Bytes key, Bytes nonce, Bytes aad,
                                                                   std::span<std::uint8_t> sealed);

// AES-256-GCM decryption of sealed bytes handed over in pieces, for a payload too large to be held
// whole where only a digest and a few of its values are wanted: each piece's plaintext comes out at
// once, unauthenticated until finish() has checked the tag, so the caller keeps nothing it read
// before then. One opening, one thread.
class Aes256GcmOpening {
 public:
  // Setup fails (ok() false) when the key or nonce has the wrong length or the library fails.
  Aes256GcmOpening(Bytes key, Bytes nonce, Bytes aad);
  ~Aes256GcmOpening();
  Aes256GcmOpening(const Aes256GcmOpening&) = delete;
  Aes256GcmOpening& operator=(const Aes256GcmOpening&) = delete;

  bool ok() const noexcept;
  // Decrypts the next encrypted bytes (the tag's excluded) into `out`, of the same size.
  bool update(Bytes in, std::span<std::uint8_t> out);
  // Whether everything handed over, with the associated data, authenticates under `tag`.
  std::expected<void, AeadFailure> finish(Bytes tag);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// HMAC-SHA-256 (RFC 2104) of `data` under `key` (any length). Nothing only if the library fails.
std::optional<Digest> hmac_sha256(Bytes key, Bytes data);

// SHA-256 of `data`. Nothing only if the library fails.
std::optional<Digest> sha256(Bytes data);

// SHA-256 of content fed in pieces, so a large file can be hashed through a small buffer instead of
// being held whole. One stream serves one digest on one thread.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  // Adds the next piece; false (and the stream is of no further use) if the library fails.
  bool update(Bytes piece);
  // The digest of every piece added; nothing if the library failed at any step.
  std::optional<Digest> finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// Argon2id (RFC 9106, version 1.3) without secret or associated data, `output_len` bytes long.
// Nothing when Argon2 refuses the parameters (no pass, no lane or more than 16777215 lanes, less than
// 8 KiB of memory per lane, a salt shorter than 8 bytes, ...) or the computation fails, for example
// when the memory cannot be allocated. Runs one thread per lane; blocks for as long as it computes,
// and first until KeyDerivationLimit::process() gives it a place. Under an abandonment
// (support/abandonable_work.hpp) it runs on a thread of its own and gives nothing as soon as the
// abandonment comes; the place stays taken until the computation left behind has ended, so the
// memory of the derivations running stays that of KeyDerivationLimit::kProcessPlaces.
struct Argon2idParams {
  std::uint32_t memory_cost_kib = 0;
  std::uint32_t iterations = 0;
  std::uint32_t parallelism = 0;
};
std::optional<SecretBytes> argon2id(Bytes password, Bytes salt, const Argon2idParams& params,
                                    std::size_t output_len);

// Compares in time that depends only on the lengths (CRYPTO_memcmp underneath).
inline bool constant_time_equal(Bytes a, Bytes b) noexcept { return equal_constant_time(a, b); }

}  // namespace quillora::crypto
