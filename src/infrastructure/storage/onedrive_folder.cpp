/*
 * Gathers possible OneDrive folders, then picks the first that holds a documents folder.
 * onedrive_candidates passes the environment's values and then the matches from the home folder
 * through add_candidate, which drops repeats, so the order of insertion is the order of
 * preference. Values from the environment are not checked for existence at that stage;
 * find_onedrive_vault_folder finds out when it tests the documents folders below them.
 */
#include "infrastructure/storage/onedrive_folder.hpp"

#include <string>
#include <string_view>
#include <system_error>

#include "infrastructure/storage/private_files.hpp"

namespace quillora {
namespace {

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates, nothing above
// U+10FFFF. A name that is not Unicode text cannot be a OneDrive folder's name.
bool is_utf8(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t length;
    unsigned low = 0x80, high = 0xBF;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      // Some lead bytes narrow the range of the second byte only: E0 80 80 would be an overlong
      // form, so E0 needs at least A0, and ED A0 80 would be the surrogate U+D800, so ED allows at
      // most 9F.
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // A sequence cut off by the end of the name is refused here, before the loop below could read
    // past it.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

bool begins_with_onedrive(std::string_view name) noexcept {
  constexpr std::string_view prefix = "onedrive";
  if (name.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = name[i];
    // Folded by hand for ASCII only, so the locale has no say in the match.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The path's components without empty ones (repeated or trailing slashes) and without "." after
// the first: "/home/u/OneDrive/" and "/home/u/./OneDrive" name the same folder as "/home/u/OneDrive".
// ".." is kept, since through a link it may lead elsewhere.
std::vector<std::filesystem::path> comparable_components(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> parts;
  for (const auto& part : path) {
    if (part.empty() || (part == "." && !parts.empty())) continue;
    parts.push_back(part);
  }
  return parts;
}

void add_candidate(std::vector<std::filesystem::path>& candidates, std::filesystem::path folder) {
  const auto key = comparable_components(folder);
  // Compared as text, without asking the disk: a link and its target stay two candidates, and the
  // spelling added first is kept.
  for (const auto& known : candidates) {
    if (comparable_components(known) == key) return;
  }
  candidates.push_back(std::move(folder));
}

}  // namespace

std::vector<std::filesystem::path> onedrive_candidates(const Environment& environment) {
  std::vector<std::filesystem::path> candidates;
  for (const char* name : {"OneDrive", "OneDriveConsumer", "OneDriveCommercial"}) {
    if (auto value = environment.variable(name)) add_candidate(candidates, std::filesystem::path(*value));
  }

  auto home = environment.variable("USERPROFILE");
  if (!home) home = environment.variable("HOME");
  if (!home) return candidates;

  std::error_code error;
  std::filesystem::directory_iterator entries(*home, error);
  // A home folder that cannot be listed costs only the scan; candidates from the variables still
  // count.
  if (error) return candidates;
  for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::filesystem::path& path = it->path();
    const std::string name = path.filename().string();
    if (!is_utf8(name) || !begins_with_onedrive(name)) continue;
    if (is_directory_at(path)) add_candidate(candidates, path);
  }
  return candidates;
}

std::optional<std::filesystem::path> find_onedrive_vault_folder(const Environment& environment) {
  // The candidate outranks the name: an earlier folder with only Documents wins over a later one
  // with Documentos.
  for (const auto& candidate : onedrive_candidates(environment)) {
    for (const char* documents : {"Documentos", "Documents"}) {
      const auto folder = candidate / documents;
      if (is_directory_at(folder)) return folder / kOneDriveAppFolderName;
    }
  }
  return std::nullopt;
}

}  // namespace quillora
