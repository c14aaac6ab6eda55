#pragma once
// The app preferences kept in memory: what `load` gives, what each `save` wrote, and failures on
// demand through FakePort.

#include <vector>

#include "application/ports/app_settings_store.hpp"
#include "fakes/fake_port.hpp"

namespace quillora::testing {

class FakeAppSettingsStore final : public AppSettingsStore, public FakePort {
 public:
  AppSettings load() override {
    enter("load");
    std::lock_guard lock(mutex_);
    return stored;
  }
  Result<void> save(const AppSettings& settings) override {
    if (auto error = enter("save")) return std::unexpected(*error);
    std::lock_guard lock(mutex_);
    stored = settings;
    saved.push_back(settings);
    return {};
  }

  AppSettings stored;
  std::vector<AppSettings> saved;  // every successful save, in order
};

}  // namespace quillora::testing
