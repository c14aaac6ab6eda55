/*
 * Looks up a process environment variable and copies its value; an unset one gives nothing, an
 * empty one an empty string.
 */
#include <cstdlib>

#include "infrastructure/storage/environment.hpp"

namespace quillora {

std::optional<std::string> SystemEnvironment::variable(const std::string& name) const {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace quillora
