// Feeds arbitrary bytes to the vault file reader and to the vault cipher's opening with a key, two
// ways: the bytes as a whole vault file, and the bytes as a payload that the target seals under the
// fuzz key (header naming the seeds' vault) before opening it, so that the whole opening runs on
// mutated content and not only up to the authentication tag.
//
// Besides crashes and sanitizer reports it checks that every envelope the reader accepts writes back
// to a text that reads as the same envelope, that a vault that opens seals again to a file that
// opens to the same vault, and that reading a file in pieces, where it reads it at all, answers what
// reading it whole answers.
//
// The seeds in seeds/vault_envelope/ are vault files sealed under fuzz::fuzz_vault_key() and bare
// payload texts.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "domain/vault_envelope.hpp"
#include "fuzz_support.hpp"
#include "infrastructure/crypto/crypto_vault_cipher.hpp"

using namespace quillora;

namespace {

void check_open(CryptoVaultCipher& cipher, const SealedFile& file) {
  auto opened = cipher.open_with_key(file, fuzz::fuzz_vault_key());
  if (!opened) return;
  auto resealed = cipher.seal(opened->vault, fuzz::fuzz_vault_key());
  if (!resealed) fuzz::fail("an opened vault does not seal");
  auto again = cipher.open_with_key(*resealed, fuzz::fuzz_vault_key());
  if (!again || !(again->vault == opened->vault) || again->migrated) {
    fuzz::fail("an opened vault sealed again opens differently");
  }
}

// The file read in pieces of `piece` bytes under the fuzz key.
PiecewiseContent read_in_pieces(CryptoVaultCipher& cipher, const SealedFile& file, std::size_t piece) {
  auto reading = cipher.read_in_pieces([](const VaultKeyId&) { return &fuzz::fuzz_vault_key(); });
  for (std::size_t at = 0; at < file.size(); at += piece) {
    reading->take(std::span(file).subspan(at, std::min(piece, file.size() - at)));
  }
  return reading->finish();
}

void check_pieces(CryptoVaultCipher& cipher, const SealedFile& file) {
  const auto header = cipher.read_header(file);
  const auto content = cipher.read_content(file, fuzz::fuzz_vault_key());
  for (const std::size_t piece : {std::size_t{3}, std::size_t{4096}}) {
    const PiecewiseContent found = read_in_pieces(cipher, file, piece);
    if (found.whole_needed) continue;
    if (found.sealing != cipher.sealing_of(file)) fuzz::fail("a sealing read in pieces differs");
    if (found.header.has_value() != header.has_value()) fuzz::fail("a header read in pieces differs");
    if (!header) {
      if (found.header.error().kind() != header.error().kind()) fuzz::fail("a header refused otherwise in pieces");
      continue;
    }
    if (found.header->vault_id != header->vault_id || !(found.header->key == header->key)) {
      fuzz::fail("a header read in pieces names another vault or key");
    }
    if (!found.content || found.content->has_value() != content.has_value()) fuzz::fail("content read in pieces differs");
    if (!content) {
      if (found.content->error().kind() != content.error().kind()) fuzz::fail("content refused otherwise in pieces");
      continue;
    }
    if ((*found.content)->content != content->content || (*found.content)->generation != content->generation ||
        (*found.content)->replaced_keys != content->replaced_keys) {
      fuzz::fail("content read in pieces differs");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (auto envelope = parse_vault_envelope(bytes)) {
    const std::string text = serialize_vault_envelope(*envelope);
    auto again = parse_vault_envelope(fuzz::bytes_of(text));
    if (!again || !(*again == *envelope) || vault_header_aad(again->header) != vault_header_aad(envelope->header)) {
      fuzz::fail("envelope round trip changed the envelope");
    }
  }

  fuzz::CountingRandomSource random;
  CryptoVaultCipher cipher(random);
  check_open(cipher, SealedFile(bytes.begin(), bytes.end()));
  check_pieces(cipher, SealedFile(bytes.begin(), bytes.end()));
  auto sealed = cipher.seal_payload(fuzz::kSeedVaultId, SecretString(fuzz::text_of(bytes)), fuzz::fuzz_vault_key());
  if (!sealed) fuzz::fail("sealing a payload failed");
  check_open(cipher, *sealed);
  check_pieces(cipher, *sealed);
  return 0;
}
