#pragma once
// `windows-hello.json`: which vault's key is kept for quick unlock, that key sealed for the current
// user, and the quick unlocks since the master password was last given.
//
// Written form, compact JSON with no white space and no final line feed, keys in this order:
//   {"vaultId":"<uuid>","protectedContext":"<base64>","helloUsesSinceMaster":<0..255>}
// Read strictly but tolerantly of layout: white space between tokens, keys in any order, other keys
// skipped, or a positional array of exactly the three values. Each of the three keys exactly once;
// the count an integer 0..255 (no fraction, exponent or sign). The two texts are taken as they
// stand: they are judged only when the material is opened.
//
// Thread safety: pure functions, except that the file functions block on file I/O.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "domain/app_error.hpp"

namespace quillora {

inline constexpr const char* kWindowsHelloStateFileName = "windows-hello.json";

struct HelloState {
  std::string vault_id;           // the lower-case hyphenated UUID text when written by us
  std::string protected_context;  // standard Base64 of the sealed unlock material
  std::uint8_t hello_uses_since_master = 0;

  friend bool operator==(const HelloState&, const HelloState&) = default;
};

std::string write_hello_state_text(const HelloState& state);
std::optional<HelloState> read_hello_state_text(std::span<const std::uint8_t> bytes);

// The state in the file at `path`. WindowsHelloUnavailable when it is missing, unreadable or
// malformed.
Result<HelloState> read_hello_state(const std::filesystem::path& path);

// Replaces the file at `path` in one step: its folder is created (0700) when missing, the text goes
// to a new 0600 temporary file beside it, is flushed to disk and renamed over it; on failure the
// temporary file is removed and the old file stays as it was. StorageFailure on any failure.
Result<void> write_hello_state(const std::filesystem::path& path, const HelloState& state);

}  // namespace quillora
