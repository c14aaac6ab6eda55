#pragma once
// An environment given as a map, so OneDrive and data-folder lookups see exactly what a test sets.

#include <map>
#include <string>

#include "infrastructure/storage/environment.hpp"

namespace quillora::testing {

class MapEnvironment final : public Environment {
 public:
  MapEnvironment() = default;
  MapEnvironment(std::initializer_list<std::pair<const std::string, std::string>> values) : values(values) {}

  std::optional<std::string> variable(const std::string& name) const override {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }

  std::map<std::string, std::string> values;
};

}  // namespace quillora::testing
