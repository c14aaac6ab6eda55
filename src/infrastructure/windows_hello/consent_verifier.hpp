#pragma once
// The desktop's way of asking the user to confirm that they are present: the platform service
// behind quick unlock's consent prompts.
//
// Thread safety: may be called from any thread at once. No operation needs the desktop's main
// thread; request_consent waits on the user, so the vault service's session lock is never held
// around it.

#include <string_view>

#include "application/ports/windows_hello_unlock.hpp"
#include "domain/app_error.hpp"

namespace quillora {

class ConsentVerifier {
 public:
  virtual ~ConsentVerifier() = default;

  // Whether a prompt can be shown for the current user: false where the desktop offers no way to
  // ask (no authority, our action not installed). WindowsHelloUnavailable only when the question
  // itself cannot be asked. Blocks briefly; shows nothing.
  virtual Result<bool> check_available() = 0;

  // Shows the prompt with `message` and waits, without a time limit, until the user answers or
  // cancel_pending ends it. WindowsHelloUnavailable when no prompt can be shown; WindowsHelloFailed
  // when it fails, is cancelled, `still_wanted` says no just before it is shown (asked under the
  // same lock as cancel_pending takes), or the user is not verified.
  virtual Result<void> request_consent(std::string_view message, const ConsentStillWanted& still_wanted = {}) = 0;

  // Ends every request_consent under way now, its prompt taken away: each answers WindowsHelloFailed
  // soon after. Requests made later are not affected. Does not wait for them to return.
  virtual void cancel_pending() = 0;
};

}  // namespace quillora
