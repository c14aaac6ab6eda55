#include "platform/drawing_environment.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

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

TEST(DrawingEnvironment, SwitchesGlOffUnlessTheUserHasChosen) {
  struct Case {
    const char* name;
    std::optional<std::string> users;
    std::string expected;
  };
  const Case cases[] = {
      {"GDK_GL", std::nullopt, "disable"},
      {"GDK_GL", "always", "always"},
      {"GDK_GL", "", ""},
      {"WEBKIT_DISABLE_DMABUF_RENDERER", std::nullopt, "1"},
      {"WEBKIT_DISABLE_DMABUF_RENDERER", "0", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.users.value_or("(unset)"));
    const KeptVariable kept(c.name);
    if (c.users) {
      g_setenv(c.name, c.users->c_str(), TRUE);
    } else {
      g_unsetenv(c.name);
    }
    prefer_processor_drawing();
    EXPECT_EQ(variable(c.name), c.expected);
  }
}

}  // namespace
}  // namespace quillora
