#pragma once
// The process environment as the storage adapters read it (the data folder, the OneDrive folders and
// the home folder), behind an interface so tests give a map instead.
//
// Thread safety: `variable` may be called from any thread at once; it never blocks.

#include <optional>
#include <string>

namespace quillora {

class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value exactly as set (possibly empty), or nothing when it is not set.
  virtual std::optional<std::string> variable(const std::string& name) const = 0;
};

// The real environment of this process. Nothing in the program changes it after start-up, which is
// what makes reading it from several threads safe.
class SystemEnvironment final : public Environment {
 public:
  std::optional<std::string> variable(const std::string& name) const override;
};

}  // namespace quillora
