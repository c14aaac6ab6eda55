// The program's entry: our desktop shell with its `main` window showing the embedded page.

#include <span>

#include "platform/app_config.hpp"
#include "platform/desktop_application.hpp"
#include "platform/desktop_options.hpp"
#include "platform/embedded_assets.hpp"

int main(int argc, char** argv) {
  const auto options = quillora::read_desktop_options(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
  if (!quillora::DesktopApplication::initialize_toolkit(argc, argv)) return 1;
  quillora::DesktopApplication app(quillora::default_app_config(), quillora::embedded_page_assets(), options);
  return app.run();
}
