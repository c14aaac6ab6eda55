#pragma once
// The security audit: which web passwords of the vault are weak, and which are used more than once.
//
// It only reads: nothing is changed, saved or sent. Only web credentials are examined and counted;
// bank cards and secure notes are neither. Passwords are judged exactly as stored (no trimming).
// Reuse is found by grouping the SHA-256 digests of the passwords' UTF-8 bytes, so two passwords go
// together only when they are equal byte for byte; the digests live in wiped memory and only for the
// length of one audit.
//
// Thread safety: stateless apart from the hasher it is given; any number of audits may run at once
// on different vaults. The caller keeps the vault from changing during the call (the service holds
// the session lock around it).

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "application/ports/sha256_hasher.hpp"
#include "domain/credential.hpp"
#include "domain/identifier.hpp"
#include "domain/vault.hpp"
#include "support/secret_memory.hpp"

namespace quillora {

// The reason codes, in the fixed order in which a weak finding lists them.
inline constexpr std::string_view kReasonTooShort = "TOO_SHORT";  // fewer than 8 scalar values
inline constexpr std::string_view kReasonMissingUppercase = "MISSING_UPPERCASE";
inline constexpr std::string_view kReasonMissingLowercase = "MISSING_LOWERCASE";
inline constexpr std::string_view kReasonMissingNumber = "MISSING_NUMBER";  // ASCII digits only
inline constexpr std::string_view kReasonMissingSymbol = "MISSING_SYMBOL";
// Only in reuse findings, and alone.
inline constexpr std::string_view kReasonReusedPassword = "REUSED_PASSWORD";

inline constexpr std::size_t kMinimumAuditedPasswordLength = 8;

struct AuditFinding {
  Uuid credential_id;
  SecretString name;      // a copy of the credential's name
  SecretString username;  // a copy of its username
  std::vector<std::string_view> reasons;  // views of the kReason constants above
  std::uint64_t reuse_count = 1;

  friend bool operator==(const AuditFinding&, const AuditFinding&) = default;
};

struct SecurityAuditReport {
  std::vector<AuditFinding> weak_credentials;    // in vault order
  std::vector<AuditFinding> reused_credentials;  // group by group; vault order within a group
  std::uint64_t analyzed_credentials = 0;        // the number of web credentials

  friend bool operator==(const SecurityAuditReport&, const SecurityAuditReport&) = default;
};

class SecurityAuditService {
 public:
  // `hasher` must outlive the service.
  explicit SecurityAuditService(const Sha256Hasher& hasher) : hasher_(hasher) {}

  // Weak findings of every web credential in vault order, then one reuse finding for each web
  // credential whose password another one shares, with reuse_count the size of its group. The groups
  // follow one another in the order of their first member. Never fails; a failing hash library throws
  // DigestFailure (a fatal error of the job).
  SecurityAuditReport audit(const Vault& vault) const;

  // The weak finding of one web credential: the reasons that apply, in their fixed order, with
  // reuse_count 1; none when no reason applies or the credential is no web credential.
  std::optional<AuditFinding> weak_finding(const Credential& credential) const;

 private:
  const Sha256Hasher& hasher_;
};

}  // namespace quillora
