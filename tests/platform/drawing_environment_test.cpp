#include "platform/drawing_environment.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillora {
namespace {

// Puts a variable back as it was when the test began.
class KeptVariable {
 public:
  explicit KeptVariable(const char* name) : name_(name) {
    if (const char* value = g_getenv(name)) before_ = value;
  }
  ~KeptVariable() {
    if (before_) {
      g_setenv(name_, before_->c_str(), TRUE);
    } else {
      g_unsetenv(name_);
    }
  }
  KeptVariable(const KeptVariable&) = delete;
  KeptVariable& operator=(const KeptVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> before_;
};

std::optional<std::string> variable(const char* name) {
  const char* value = g_getenv(name);
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

struct SwitchCase {
  const char* name;
  std::optional<std::string> users;
  std::optional<std::string> expected;
};

// Sets each case's variable as the user had it, runs `set_switches`, and checks what it became.
void expect_switches(const std::vector<SwitchCase>& cases, void (*set_switches)()) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.users.value_or("(unset)"));
    const KeptVariable kept(c.name);
    if (c.users) {
      g_setenv(c.name, c.users->c_str(), TRUE);
    } else {
      g_unsetenv(c.name);
    }
    set_switches();
    EXPECT_EQ(variable(c.name), c.expected);
  }
}

TEST(DrawingEnvironment, SwitchesGlOffUnlessTheUserHasChosen) {
  expect_switches(
      {
          {"GDK_GL", std::nullopt, "disable"},
          {"GDK_GL", "always", "always"},
          {"GDK_GL", "", ""},
          {"WEBKIT_DISABLE_DMABUF_RENDERER", std::nullopt, "1"},
          {"WEBKIT_DISABLE_DMABUF_RENDERER", "0", "0"},
          // The empty driver list is for this process alone: a web process that inherited it could
          // not open its display.
          {"__EGL_VENDOR_LIBRARY_FILENAMES", std::nullopt, std::nullopt},
          {"__EGL_VENDOR_LIBRARY_FILENAMES", "/etc/glvnd/mine.json", "/etc/glvnd/mine.json"},
      },
      prefer_processor_drawing);
}

TEST(DrawingEnvironment, SwitchesTheScriptCompilersOffUnlessTheUserHasChosenAndLeavesTheAllocatorAlone) {
  expect_switches(
      {
          {"JSC_useJIT", std::nullopt, "false"},
          {"JSC_useJIT", "true", "true"},
          {"GLIBC_TUNABLES", std::nullopt, std::nullopt},
          {"GLIBC_TUNABLES", "glibc.malloc.arena_max=1", "glibc.malloc.arena_max=1"},
          {"GLIBC_TUNABLES", "", ""},
      },
      keep_web_engine_lean);
}

}  // namespace
}  // namespace quillora
