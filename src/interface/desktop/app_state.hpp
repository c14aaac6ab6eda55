#pragma once
// AppState: what the commands work on, built once at start-up (bootstrap/app_state.hpp composes it)
// and handed to the dispatcher, which gives it to every command.
//
// Thread safety: read-only after start-up; the three pointers never change, and everything mutable
// sits behind the locks of the objects they point to.

#include <memory>

#include "application/ports/password_generator.hpp"
#include "application/use_cases/app_settings_service.hpp"
#include "application/use_cases/vault_service.hpp"

namespace quillora {

struct AppState {
  // Every vault command, and the main window's close.
  std::shared_ptr<VaultService> vault_service;
  // generate_password only.
  std::shared_ptr<const PasswordGenerator> password_generator;
  // The three app-preference commands.
  std::shared_ptr<AppSettingsService> app_settings;
};

}  // namespace quillora
