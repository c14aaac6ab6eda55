#include "platform/engine_memory.hpp"

namespace quillora {

namespace {

// Both windows' pages with a vault of 10,000 credentials keep about 70 MB of their own once the
// web process has released what opening it left behind, and reach 85-90 MB before. Marks of
// 80 MB (caches and allocator pages let go) and 128 MB (a full collection as well) make a release
// follow opening a large vault. WebKit releases when the process crosses a mark, not on every poll
// above it, so a much larger vault costs one release more, not a steady stream of them.
constexpr guint kWebProcessMemoryLimitMB = 160;
constexpr double kConservativeFraction = 0.5;
constexpr double kStrictFraction = 0.8;
// 0: never end the process, whatever it uses.
constexpr double kNeverKill = 0;
// Seconds between two readings of the process's memory: soon enough to catch the peak an unlock
// leaves, rare enough to cost nothing measurable.
constexpr double kPollSeconds = 2;

WebKitMemoryPressureSettings* web_process_memory_settings() {
  auto* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, kWebProcessMemoryLimitMB);
  webkit_memory_pressure_settings_set_conservative_threshold(settings, kConservativeFraction);
  webkit_memory_pressure_settings_set_strict_threshold(settings, kStrictFraction);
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
