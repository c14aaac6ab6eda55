#pragma once
// The configuration the program carries inside itself: its identity, the `main` window, the
// page's content-security policy and the shell commands each window's page may call. Built once at
// start-up and never changed.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_attributes.hpp"

namespace quillora {

struct AppIdentity {
  std::string product_name;
  std::string version;
  std::string identifier;  // also names the data folder
  std::string package_name;
  std::string description;
};

// A shell command a page may call, and the windows (by label) whose pages may call it.
struct FrameworkPermission {
  std::string command;  // "plugin:window|show"
  std::vector<std::string> windows;
};

struct AppConfig {
  AppIdentity identity;
  WindowAttributes main_window;  // built at start-up, hidden until its page shows it
  std::string content_security_policy;
  std::vector<FrameworkPermission> permissions;

  // Whether a page in window `window_label` may call shell command `command`.
  bool permits(std::string_view command, std::string_view window_label) const;
};

// The shipped configuration.
AppConfig default_app_config();

// The scheme the pages are served under, and the address of a page path on it.
inline constexpr std::string_view kPageScheme = "quillora";
std::string page_address(std::string_view page);

}  // namespace quillora
