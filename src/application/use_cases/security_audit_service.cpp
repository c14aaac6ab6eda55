#include "application/use_cases/security_audit_service.hpp"

#include <cstring>
#include <functional>
#include <unordered_map>
#include <utility>

#include "support/unicode_text.hpp"

namespace quillora {
namespace {

const WebCredentialData* web_data(const Credential& credential) noexcept {
  return std::get_if<WebCredentialData>(&credential.data);
}

std::vector<std::string_view> weak_reasons(std::string_view password) {
  std::size_t length = 0;
  bool upper = false;
  bool lower = false;
  bool digit = false;
  bool symbol = false;
  std::size_t offset = 0;
  while (offset < password.size()) {
    const auto byte = static_cast<unsigned char>(password[offset]);
    if (byte < 0x80) {
      // ASCII is decided here: the Unicode properties agree with these ranges for it.
      ++offset;
      upper = upper || (byte >= 'A' && byte <= 'Z');
      lower = lower || (byte >= 'a' && byte <= 'z');
      const bool is_digit = byte >= '0' && byte <= '9';
      digit = digit || is_digit;
      symbol = symbol || !(is_digit || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'));
    } else {
      // Non-ASCII digits are no number, and being alphanumeric they are no symbol either.
      const char32_t c = unicode::next_scalar_value(password, offset);
      upper = upper || unicode::is_uppercase(c);
      lower = lower || unicode::is_lowercase(c);
      symbol = symbol || !(unicode::is_alphabetic(c) || unicode::is_numeric_category(c));
    }
    ++length;
  }

  std::vector<std::string_view> reasons;
  if (length < kMinimumAuditedPasswordLength) reasons.push_back(kReasonTooShort);
  if (!upper) reasons.push_back(kReasonMissingUppercase);
  if (!lower) reasons.push_back(kReasonMissingLowercase);
  if (!digit) reasons.push_back(kReasonMissingNumber);
  if (!symbol) reasons.push_back(kReasonMissingSymbol);
  return reasons;
}

AuditFinding finding_for(const Credential& credential, const WebCredentialData& web,
                         std::vector<std::string_view> reasons, std::uint64_t reuse_count) {
  return AuditFinding{credential.id, credential.name, web.username, std::move(reasons), reuse_count};
}

// SHA-256 digests are uniformly spread, so any eight of their bytes make a good hash.
struct DigestHash {
  std::size_t operator()(const Sha256Digest& digest) const noexcept {
    std::size_t value = 0;
    std::memcpy(&value, digest.data(), sizeof(value));
    return value;
  }
};

// Each node holds a password's digest: the zeroing allocator wipes it when the map releases it.
using DigestGroups = std::unordered_map<Sha256Digest, std::size_t, DigestHash, std::equal_to<>,
                                        ZeroingAllocator<std::pair<const Sha256Digest, std::size_t>>>;

}  // namespace

std::optional<AuditFinding> SecurityAuditService::weak_finding(const Credential& credential) const {
  const WebCredentialData* web = web_data(credential);
  if (web == nullptr) return std::nullopt;
  auto reasons = weak_reasons(web->password.view());
  if (reasons.empty()) return std::nullopt;
  return finding_for(credential, *web, std::move(reasons), 1);
}

SecurityAuditReport SecurityAuditService::audit(const Vault& vault) const {
  SecurityAuditReport report;

  std::vector<const Credential*> web_credentials;
  web_credentials.reserve(vault.credentials.size());
  for (const auto& credential : vault.credentials) {
    if (web_data(credential) != nullptr) web_credentials.push_back(&credential);
  }
  report.analyzed_credentials = web_credentials.size();

  for (const Credential* credential : web_credentials) {
    if (auto finding = weak_finding(*credential)) report.weak_credentials.push_back(std::move(*finding));
  }

  // Group the positions by digest; groups are numbered in the order of their first member, which
  // keeps the answer the same from one audit to the next.
  DigestGroups group_of_digest;
  group_of_digest.reserve(web_credentials.size());
  std::vector<std::vector<std::size_t>> groups;
  Sha256Digest digest{};
  // The digest of the last password must not outlive the audit, not even when hashing throws.
  struct WipeOnExit {
    Sha256Digest& digest;
    ~WipeOnExit() { wipe(digest.data(), digest.size()); }
  } wipe_digest{digest};
  for (std::size_t position = 0; position < web_credentials.size(); ++position) {
    const std::string_view password = web_data(*web_credentials[position])->password.view();
    hasher_.digest({reinterpret_cast<const std::uint8_t*>(password.data()), password.size()}, digest);
    const auto [entry, inserted] = group_of_digest.try_emplace(digest, groups.size());
    if (inserted) groups.emplace_back();
    groups[entry->second].push_back(position);
  }

  for (const auto& members : groups) {
    if (members.size() < 2) continue;
    for (const std::size_t position : members) {
      const Credential& credential = *web_credentials[position];
      report.reused_credentials.push_back(
          finding_for(credential, *web_data(credential), {kReasonReusedPassword}, members.size()));
    }
  }
  return report;
}

}  // namespace quillora
