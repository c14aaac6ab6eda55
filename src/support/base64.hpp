#pragma once
// Canonical Base64: the standard alphabet (A-Z a-z 0-9 + /) with "=" padding.
//
// Writing always pads. Reading accepts only the one text that writing would give for the decoded
// bytes: a length that is a multiple of four, exactly the padding the length needs, no white space
// or line breaks, no URL-safe "-" or "_", and zero in the low bits of the last symbol that carry no
// data. Any other text does not decode. So a file's Base64 fields have a single spelling, and a
// text that differs from it in any byte is a different (refused) text, never the same bytes.
//
// The bytes handled here (salts, nonces, verifiers, ciphertexts) are not secret.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillora {

std::string base64_encode(std::span<const std::uint8_t> bytes);

// The length of the text base64_encode gives for `bytes` bytes.
std::size_t base64_encoded_size(std::size_t bytes) noexcept;
// The same text written to `out`, which has room for base64_encoded_size(bytes.size()) characters:
// for a large text that goes straight into a buffer of its own (a vault file's ciphertext line).
void base64_encode_to(std::span<const std::uint8_t> bytes, char* out) noexcept;
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// The same reading in two steps, for a large text decoded straight into a buffer of the caller's (a
// vault file's ciphertext, decrypted afterwards in the same buffer): the number of bytes `text`
// decodes to, or nothing when its length or padding cannot be canonical; then the bytes, written to
// `out` (room for that number), answering false when the text is not canonical Base64 (`out` then
// holds part of the bytes).
std::optional<std::size_t> base64_decoded_size(std::string_view text) noexcept;
bool base64_decode_to(std::string_view text, std::uint8_t* out) noexcept;

}  // namespace quillora
