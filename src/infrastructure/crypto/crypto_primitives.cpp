#include "infrastructure/crypto/crypto_primitives.hpp"

#include "infrastructure/crypto/key_derivation_limit.hpp"
#include "support/abandonable_work.hpp"

#include <argon2.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace quillora::crypto {
namespace {

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }
};
// Freeing the context also cleanses the expanded key schedule it holds.
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// EVP takes lengths as int; feed long inputs in slices well below that bound.
constexpr std::size_t kSlice = std::size_t{1} << 30;

// A non-null pointer for empty spans: some EVP paths treat a null input as "no data" differently.
const unsigned char kEmpty[1] = {0};
const unsigned char* ptr(Bytes bytes) noexcept { return bytes.empty() ? kEmpty : bytes.data(); }

CipherContext gcm_context(Bytes key, Bytes nonce, bool encrypt) {
  if (key.size() != AES_256_KEY_LEN || nonce.size() != AES_GCM_NONCE_LEN) return nullptr;
  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return nullptr;
  // 12 bytes is the GCM default nonce length, so key and nonce can go in with the cipher.
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data(), encrypt ? 1 : 0) != 1) {
    return nullptr;
  }
  return ctx;
}

bool feed_aad(EVP_CIPHER_CTX* ctx, Bytes aad) {
  for (std::size_t at = 0; at < aad.size(); at += kSlice) {
    const auto part = aad.subspan(at, std::min(kSlice, aad.size() - at));
    int written = 0;
    if (EVP_CipherUpdate(ctx, nullptr, &written, part.data(), static_cast<int>(part.size())) != 1) return false;
  }
  return true;
}

// GCM is a stream mode: each update writes exactly as many bytes as it reads.
bool transform(EVP_CIPHER_CTX* ctx, Bytes in, std::uint8_t* out) {
  for (std::size_t at = 0; at < in.size(); at += kSlice) {
    const auto part = in.subspan(at, std::min(kSlice, in.size() - at));
    int written = 0;
    if (EVP_CipherUpdate(ctx, out + at, &written, part.data(), static_cast<int>(part.size())) != 1 ||
        static_cast<std::size_t>(written) != part.size()) {
      return false;
    }
  }
  return true;
}

// Argon2 writes its whole memory (64 MiB at the vault's cost) once through and gives it back at
// the end, so each derivation used to take one page fault for every 4 KiB: about half its time on
// a virtual machine. Asked for in 2 MiB pages, the same memory is faulted in a few hundred times.
// The advice is only a hint: where the kernel declines it, the memory works in small pages as
// before. Argon2 wipes the memory before it hands it back here.
int map_argon2_memory(std::uint8_t** memory, std::size_t bytes) {
  void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    *memory = nullptr;  // what Argon2 reads as a failed allocation
    return ARGON2_MEMORY_ALLOCATION_ERROR;
  }
  madvise(mapped, bytes, MADV_HUGEPAGE);
  *memory = static_cast<std::uint8_t*>(mapped);
  return ARGON2_OK;
}

void unmap_argon2_memory(std::uint8_t* memory, std::size_t bytes) { munmap(memory, bytes); }

}  // namespace

bool aes_256_gcm_seal_in_place(Bytes key, Bytes nonce, Bytes aad, std::span<std::uint8_t> buffer) {
  if (buffer.size() < AES_GCM_TAG_LEN) return false;
  const std::size_t body = buffer.size() - AES_GCM_TAG_LEN;
  CipherContext ctx = gcm_context(key, nonce, true);
  if (!ctx || !feed_aad(ctx.get(), aad)) return false;
  // GCM encrypts in place: each slice is read before its bytes are written over.
  if (!transform(ctx.get(), buffer.first(body), buffer.data())) return false;
  int tail = 0;
  if (EVP_CipherFinal_ex(ctx.get(), buffer.data() + body, &tail) != 1 || tail != 0) return false;
  return EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(AES_GCM_TAG_LEN), buffer.data() + body) == 1;
}

std::optional<std::vector<std::uint8_t>> aes_256_gcm_seal(Bytes key, Bytes nonce, Bytes aad, Bytes plaintext) {
  std::vector<std::uint8_t> sealed(plaintext.size() + AES_GCM_TAG_LEN);
  if (!plaintext.empty()) std::copy(plaintext.begin(), plaintext.end(), sealed.begin());
  if (!aes_256_gcm_seal_in_place(key, nonce, aad, sealed)) return std::nullopt;
  return sealed;
}

std::expected<std::size_t, AeadFailure> aes_256_gcm_open_in_place(Bytes key, Bytes nonce, Bytes aad,
                                                                   std::span<std::uint8_t> sealed) {
  CipherContext ctx = gcm_context(key, nonce, false);
  if (!ctx) return std::unexpected(AeadFailure::Setup);
  if (sealed.size() < AES_GCM_TAG_LEN) return std::unexpected(AeadFailure::Authentication);
  const std::size_t body = sealed.size() - AES_GCM_TAG_LEN;
  std::array<std::uint8_t, AES_GCM_TAG_LEN> tag{};
  std::copy(sealed.end() - AES_GCM_TAG_LEN, sealed.end(), tag.begin());
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()), tag.data()) != 1) {
    return std::unexpected(AeadFailure::Setup);
  }
  if (!feed_aad(ctx.get(), aad)) return std::unexpected(AeadFailure::Authentication);
  // GCM decrypts in place: each slice is read before its bytes are written over.
  if (!transform(ctx.get(), sealed.first(body), sealed.data())) return std::unexpected(AeadFailure::Authentication);
  int tail = 0;
  std::uint8_t scratch[AES_GCM_TAG_LEN];
  if (EVP_CipherFinal_ex(ctx.get(), scratch, &tail) != 1) return std::unexpected(AeadFailure::Authentication);
  return body;
}

std::expected<SecretBytes, AeadFailure> aes_256_gcm_open(Bytes key, Bytes nonce, Bytes aad, Bytes sealed) {
  // On any failure `plain` goes out of scope and is wiped with its unauthenticated bytes.
  SecretBytes plain(sealed.begin(), sealed.end());
  const auto opened = aes_256_gcm_open_in_place(key, nonce, aad, plain);
  if (!opened) return std::unexpected(opened.error());
  plain.resize(*opened);  // the tag's bytes stay in the capacity, which is wiped on release
  return plain;
}

struct Aes256GcmOpening::Context {
  CipherContext ctx;
};

Aes256GcmOpening::Aes256GcmOpening(Bytes key, Bytes nonce, Bytes aad)
    : context_(std::make_unique<Context>(Context{gcm_context(key, nonce, false)})) {
  if (context_->ctx && !feed_aad(context_->ctx.get(), aad)) context_->ctx.reset();
}

Aes256GcmOpening::~Aes256GcmOpening() = default;

bool Aes256GcmOpening::ok() const noexcept { return context_->ctx != nullptr; }

bool Aes256GcmOpening::update(Bytes in, std::span<std::uint8_t> out) {
  if (!ok() || out.size() != in.size()) return false;
  if (!transform(context_->ctx.get(), in, out.data())) {
    context_->ctx.reset();
    return false;
  }
  return true;
}

std::expected<void, AeadFailure> Aes256GcmOpening::finish(Bytes tag) {
  if (!ok()) return std::unexpected(AeadFailure::Setup);
  CipherContext ctx = std::move(context_->ctx);  // one finish: the opening takes no more
  if (tag.size() != AES_GCM_TAG_LEN) return std::unexpected(AeadFailure::Authentication);
  std::array<std::uint8_t, AES_GCM_TAG_LEN> copy{};
  std::copy(tag.begin(), tag.end(), copy.begin());
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(copy.size()), copy.data()) != 1) {
    return std::unexpected(AeadFailure::Setup);
  }
  int tail = 0;
  std::uint8_t scratch[AES_GCM_TAG_LEN];
  if (EVP_CipherFinal_ex(ctx.get(), scratch, &tail) != 1) return std::unexpected(AeadFailure::Authentication);
  return {};
}

std::optional<Digest> hmac_sha256(Bytes key, Bytes data) {
  if (key.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  Digest out{};
  unsigned int out_len = 0;
  if (HMAC(EVP_sha256(), ptr(key), static_cast<int>(key.size()), ptr(data), data.size(), out.data(), &out_len) ==
          nullptr ||
      out_len != out.size()) {
    return std::nullopt;
  }
  return out;
}

std::optional<Digest> sha256(Bytes data) {
  Digest out{};
  unsigned int out_len = 0;
  if (EVP_Digest(ptr(data), data.size(), out.data(), &out_len, EVP_sha256(), nullptr) != 1 || out_len != out.size()) {
    return std::nullopt;
  }
  return out;
}

struct Sha256Stream::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  bool ok = md != nullptr && EVP_DigestInit_ex(md, EVP_sha256(), nullptr) == 1;
  ~Context() { EVP_MD_CTX_free(md); }
};

Sha256Stream::Sha256Stream() : context_(std::make_unique<Context>()) {}

Sha256Stream::~Sha256Stream() = default;

bool Sha256Stream::update(Bytes piece) {
  context_->ok = context_->ok && EVP_DigestUpdate(context_->md, ptr(piece), piece.size()) == 1;
  return context_->ok;
}

std::optional<Digest> Sha256Stream::finish() {
  Digest out{};
  unsigned int out_len = 0;
  if (!context_->ok || EVP_DigestFinal_ex(context_->md, out.data(), &out_len) != 1 || out_len != out.size()) {
    context_->ok = false;
    return std::nullopt;
  }
  context_->ok = false;  // a finished stream takes no more
  return out;
}

std::optional<SecretBytes> argon2id(Bytes password, Bytes salt, const Argon2idParams& params, std::size_t output_len) {
  if (password.size() > UINT32_MAX || salt.size() > UINT32_MAX || output_len > UINT32_MAX) return std::nullopt;
  // Copies the computation owns: abandoned, it outlives its caller's buffers.
  return run_unless_abandoned<SecretBytes>(
      [password = SecretBytes(password.begin(), password.end()), salt = std::vector<std::uint8_t>(salt.begin(), salt.end()),
       params, output_len](const Abandonment& abandonment) mutable -> std::optional<SecretBytes> {
        // Every derivation of the program passes here, so this is where their number is held down.
        const auto place = KeyDerivationLimit::process().enter();
        if (abandonment.abandoned()) return std::nullopt;  // given up while it waited for its place
        SecretBytes out(output_len);
        argon2_context context{};
        context.out = out.data();
        context.outlen = static_cast<std::uint32_t>(out.size());
        context.pwd = const_cast<std::uint8_t*>(ptr(password));  // read only: Argon2 clears it only when asked
        context.pwdlen = static_cast<std::uint32_t>(password.size());
        context.salt = const_cast<std::uint8_t*>(ptr(salt));
        context.saltlen = static_cast<std::uint32_t>(salt.size());
        context.t_cost = params.iterations;
        context.m_cost = params.memory_cost_kib;
        context.lanes = params.parallelism;
        context.threads = params.parallelism;
        context.version = ARGON2_VERSION_13;
        context.allocate_cbk = map_argon2_memory;
        context.free_cbk = unmap_argon2_memory;
        context.flags = ARGON2_DEFAULT_FLAGS;
        const int status = argon2id_ctx(&context);
        if (status != ARGON2_OK) return std::nullopt;  // `out` is wiped as it goes out of scope
        return out;
      });
}

}  // namespace quillora::crypto
