#include "platform/app_config.hpp"

#include <algorithm>

namespace quillora {

bool AppConfig::permits(std::string_view command, std::string_view window_label) const {
  return std::any_of(permissions.begin(), permissions.end(), [&](const FrameworkPermission& permission) {
    return permission.command == command &&
           std::find(permission.windows.begin(), permission.windows.end(), window_label) != permission.windows.end();
  });
}

std::string page_address(std::string_view page) {
  std::string address(kPageScheme);
  address += "://localhost/";
  const auto first = page.find_first_not_of('/');
  if (first != std::string_view::npos) address += page.substr(first);
  return address;
}

AppConfig default_app_config() {
  AppConfig config;
  config.identity = AppIdentity{
      .product_name = "Quillora",
      .version = "1.2.2",
      .identifier = "com.quillora.desktop",
      .package_name = "quillora",
      .description = "Quillora local-first password vault",
  };

  auto& main = config.main_window;
  main.label = "main";
  main.page = "index.html";
  main.title = "Quillora";
  main.width = 1280;
  main.height = 800;
  main.min_width = 1024;
  main.min_height = 680;
  main.resizable = true;
  main.decorations = true;
  main.transparent = true;
  main.visible = false;
  main.centered = false;
  main.background = RgbaColor{15, 23, 42, 255};
  main.reveal_fallback = std::chrono::seconds(5);

  // The page reaches the back end only through the script message bridge, which no policy
  // governs, so it needs no connection of any kind. Nor does it use a base address, a form that
  // submits, a plug-in object, a frame or a worker: each is refused, so that a script in the page
  // cannot embed our own pages (and their bridge) or send anything anywhere through one.
  config.content_security_policy =
      "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; connect-src 'none'; "
      "base-uri 'none'; form-action 'none'; object-src 'none'; frame-src 'none'; child-src 'none'";

  // Only the shell commands the page uses; every other name is refused in every window.
  const std::vector<std::string> both_windows{"main", "spotlight"};
  for (const char* command :
       {"plugin:app|version", "plugin:event|listen", "plugin:event|unlisten", "plugin:window|show"}) {
    config.permissions.push_back(FrameworkPermission{command, both_windows});
  }
  return config;
}

}  // namespace quillora
