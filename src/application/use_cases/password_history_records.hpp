#pragma once
// What the password-history list answers: one item per replaced password, never the password.

#include "domain/identifier.hpp"
#include "domain/utc_time.hpp"

namespace quillora {

struct PasswordHistoryItem {
  Uuid id;
  UtcInstant changed_at;  // when that password stopped being the current one

  friend bool operator==(const PasswordHistoryItem&, const PasswordHistoryItem&) = default;
};

}  // namespace quillora
