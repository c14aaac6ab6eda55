#pragma once
// The desktop's way of asking the user to confirm that they are present: the platform service
// behind quick unlock's consent prompts.
//
// Thread safety: may be called from any thread at once. Neither operation needs the desktop's main
// thread, so both may be called while the vault service's session lock is held.

#include <string_view>

#include "domain/app_error.hpp"

namespace quillora {

class ConsentVerifier {
 public:
  virtual ~ConsentVerifier() = default;

  // Whether a prompt can be shown for the current user: false where the desktop offers no way to
  // ask (no authority, our action not installed). WindowsHelloUnavailable only when the question
  // itself cannot be asked. Blocks briefly; shows nothing.
  virtual Result<bool> check_available() = 0;

  // Shows the prompt with `message` and waits, without a time limit, until the user answers.
  // WindowsHelloUnavailable when no prompt can be shown; WindowsHelloFailed when it fails, is
  // cancelled or the user is not verified.
  virtual Result<void> request_consent(std::string_view message) = 0;
};

}  // namespace quillora
