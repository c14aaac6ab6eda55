/*
 * Checks how page calls to the shell's own commands are answered: which window may call which
 * command, what JSON comes back, and what reaches the event registry and the host. Each fixture
 * test sends a command through `call`, then compares the answer with the state left in `events` or
 * `host.shown`. The last test needs no fixture, as it only asks whether a name belongs to this
 * family of commands.
 */
#include "platform/framework_commands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillora {
namespace {

class RecordingHost final : public FrameworkHost {
 public:
  WindowResult show_window_for_page(std::string_view label) override {
    // Recorded before the refusal below, so a show that fails is still seen by the tests.
    shown.emplace_back(label);
    if (label == "missing") return std::unexpected(WindowError{"no window"});
    return {};
  }
  std::vector<std::string> shown;
};

// An argument left out stays an empty optional, which is how the tests leave a key out of a call.
FrameworkArgs args(std::optional<std::string> event = {}, std::optional<std::uint64_t> handler = {},
                   std::optional<std::uint64_t> event_id = {}, std::optional<std::string> label = {}) {
  return FrameworkArgs{std::move(event), handler, event_id, std::move(label)};
}

class FrameworkCommandsTest : public ::testing::Test {
 protected:
  AppConfig config = default_app_config();
  EventRegistry events;
  RecordingHost host;
  // Declared last because members are built in order and this one is made from the three above.
  FrameworkCommands commands{config, events, host};

  FrameworkAnswer call(std::string_view command, std::string_view label, FrameworkArgs args = {}) {
    return commands.handle(FrameworkCall{command, label, 1, std::move(args)});
  }
};

TEST_F(FrameworkCommandsTest, OnlyThePageCommandsAreOpenAndOnlyToMainAndSpotlight) {
  const std::vector<std::string> open{"plugin:app|version", "plugin:event|listen", "plugin:event|unlisten",
                                      "plugin:window|show"};
  // The last two differ from open commands only by a trailing space and a capital letter: names
  // must match exactly.
  const std::vector<std::string> closed{"plugin:window|set_focus", "plugin:window|hide", "plugin:app|name",
                                        "plugin:clipboard-manager|read_text", "plugin:window|show ", "Plugin:app|version"};
  for (const char* label : {"main", "spotlight"}) {
    // Only the permission is asked here, since listen and unlisten called without arguments would
    // fail anyway.
    for (const auto& command : open) EXPECT_TRUE(config.permits(command, label)) << command << " " << label;
    for (const auto& command : closed) {
      const auto answer = call(command, label);
      EXPECT_EQ(answer.outcome, CommandOutcome::Failure) << command;
      // The error is itself a JSON string, so the quotes around the window label arrive escaped.
      EXPECT_EQ(answer.json, "\"" + command + " not allowed on window \\\"" + label + "\\\"\"");
    }
  }
  for (const auto& command : open) {
    EXPECT_FALSE(config.permits(command, "other"));
    // Every argument is filled in and the label names a permitted window, yet the call fails: the
    // calling window decides.
    EXPECT_EQ(call(command, "other", args("e", 1, 1, "main")).outcome,
              CommandOutcome::Failure);
  }
  EXPECT_TRUE(host.shown.empty());
}

TEST_F(FrameworkCommandsTest, VersionAnswersTheProgramVersion) {
  const auto answer = call("plugin:app|version", "spotlight");
  EXPECT_EQ(answer.outcome, CommandOutcome::Success);
  EXPECT_EQ(answer.json, "\"1.2.2\"");
}

TEST_F(FrameworkCommandsTest, ListenAndUnlisten) {
  const auto listened = call("plugin:event|listen", "main", args("quillora://spotlight-open", 4));
  ASSERT_EQ(listened.outcome, CommandOutcome::Success);
  // The answer is the bare subscription id. The assertion above must come first, as stoull throws
  // on a quoted error text.
  const auto id = std::stoull(listened.json);
  EXPECT_EQ(events.delivery_scripts("quillora://spotlight-open", "null").size(), 1u);

  const auto unlistened = call("plugin:event|unlisten", "main", args("quillora://spotlight-open", {}, id));
  EXPECT_EQ(unlistened.outcome, CommandOutcome::Success);
  EXPECT_EQ(unlistened.json, "null");
  EXPECT_TRUE(events.delivery_scripts("quillora://spotlight-open", "null").empty());
  // A second unlisten of the same subscription still succeeds.
  EXPECT_EQ(call("plugin:event|unlisten", "main", args("quillora://spotlight-open", {}, id)).outcome,
            CommandOutcome::Success);
}

TEST_F(FrameworkCommandsTest, MissingArgumentsAreRefused) {
  EXPECT_EQ(call("plugin:event|listen", "main", args({}, 1)).json,
            "\"invalid args `event` for command `plugin:event|listen`: command plugin:event|listen missing required "
            "key event\"");
  EXPECT_EQ(call("plugin:event|listen", "main", args("e")).outcome, CommandOutcome::Failure);
  EXPECT_EQ(call("plugin:event|unlisten", "main", args("e")).outcome, CommandOutcome::Failure);
  // The refused listen for "e" left no subscription behind.
  EXPECT_TRUE(events.delivery_scripts("e", "null").empty());
}

TEST_F(FrameworkCommandsTest, ShowActsOnTheCallersWindowUnlessALabelIsGiven) {
  EXPECT_EQ(call("plugin:window|show", "main").json, "null");
  EXPECT_EQ(call("plugin:window|show", "spotlight", args({}, {}, {}, "main")).json, "null");
  const auto failed = call("plugin:window|show", "main", args({}, {}, {}, "missing"));
  EXPECT_EQ(failed.outcome, CommandOutcome::Failure);
  // The second entry is "main" although spotlight called, because the given label wins over the
  // caller.
  EXPECT_EQ(host.shown, (std::vector<std::string>{"main", "main", "missing"}));
}

TEST(FrameworkCommandsNamespaceTest, ShellCommandsAreRecognisedByPrefix) {
  // Closed to both pages, yet still recognised: the prefix test says nothing about permission.
  EXPECT_TRUE(FrameworkCommands::is_framework_command("plugin:window|set_focus"));
  EXPECT_FALSE(FrameworkCommands::is_framework_command("unlock_vault"));
  EXPECT_FALSE(FrameworkCommands::is_framework_command("Plugin:app|version"));
}

}  // namespace
}  // namespace quillora
