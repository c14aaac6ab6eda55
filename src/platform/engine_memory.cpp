#include "platform/engine_memory.hpp"

namespace quillora {

namespace {

// Measured with both windows open: by WebKit's own reading, which leaves out what the libraries
// hold, the pages stay below a third of the limit (about 53 MB) on the sign-in screen and pass it
// once a vault of some thousands of credentials is open; a mark at 80 MB was never reached with
// 10,000. Crossing the conservative mark lets caches, freed script objects and allocator pages go
// (10-15 MB with 10,000 credentials); the strict mark adds a full collection. WebKit releases when
// the process crosses a mark, not on every reading above it: with 50,000 credentials, above both
// marks, the process collected once and then stayed quiet.
constexpr guint kWebProcessMemoryLimitMB = 160;
constexpr double kConservativeFraction = 0.33;
constexpr double kStrictFraction = 0.8;
// 0: never end the process, whatever it uses.
constexpr double kNeverKill = 0;
// Seconds between two readings of the process's memory: soon enough to catch the peak an unlock
// leaves. Each reading walks the process's whole memory map (about 9 ms on the web process's main
// thread with a large vault open), so every 2 s it alone kept an idle window at half a per cent of a
// core.
constexpr double kPollSeconds = 10;

WebKitMemoryPressureSettings* web_process_memory_settings() {
  auto* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, kWebProcessMemoryLimitMB);
  // Each threshold is checked against the other as it is set: the conservative one must stay below
  // the strict one in force (0.5 by default), so the strict one goes first.
  webkit_memory_pressure_settings_set_strict_threshold(settings, kStrictFraction);
  webkit_memory_pressure_settings_set_conservative_threshold(settings, kConservativeFraction);
  webkit_memory_pressure_settings_set_kill_threshold(settings, kNeverKill);
  webkit_memory_pressure_settings_set_poll_interval(settings, kPollSeconds);
  return settings;
}

}  // namespace

WebKitWebContext* new_ephemeral_web_context() {
  // The settings are taken only when the context is made, so this is the ephemeral context of
  // webkit_web_context_new_ephemeral spelled out with them.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  WebKitMemoryPressureSettings* settings = web_process_memory_settings();
  auto* context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", settings, nullptr));
  webkit_memory_pressure_settings_free(settings);
  g_object_unref(data);
  return context;
}

}  // namespace quillora
