/*
 * Keeps subscriptions in one map under rising ids and turns an event into JavaScript text, which
 * the caller has to run. An id from listen is what unlisten takes and what the page sees in each
 * delivery. Ids are not reused, so a late unlisten cannot hit a newer subscription.
 */
#include "platform/event_registry.hpp"

#include <algorithm>
#include <iterator>

#include "support/json_text.hpp"

namespace quillora {

std::uint64_t EventRegistry::listen(std::uint64_t view, std::string event, std::uint64_t handler) {
  const auto id = next_id_++;
  subscriptions_.emplace(id, Subscription{view, std::move(event), handler});
  return id;
}

bool EventRegistry::unlisten(std::uint64_t view, std::string_view event, std::uint64_t event_id) {
  const auto it = subscriptions_.find(event_id);
  // The id alone finds the entry; view and event must match too, so one view cannot end another's
  // subscription.
  if (it == subscriptions_.end() || it->second.view != view || it->second.event != event) return false;
  subscriptions_.erase(it);
  return true;
}

void EventRegistry::forget_view(std::uint64_t view) {
  std::erase_if(subscriptions_, [view](const auto& entry) { return entry.second.view == view; });
}

std::vector<std::pair<std::uint64_t, std::string>> EventRegistry::delivery_scripts(
    std::string_view event, std::string_view payload_json) const {
  std::vector<std::pair<std::uint64_t, std::string>> scripts;
  for (const auto& [id, subscription] : subscriptions_) {
    if (subscription.event != event) continue;
    // Views can interleave in id order: subscriptions of views 1, 2, 1 give two scripts, the first
    // with two calls.
    auto it = std::find_if(scripts.begin(), scripts.end(),
                           [&](const auto& entry) { return entry.first == subscription.view; });
    if (it == scripts.end()) {
      scripts.emplace_back(subscription.view, std::string());
      it = std::prev(scripts.end());
    }
    auto& script = it->second;
    script += "window.__QUILLORA_BRIDGE__.deliverEvent(";
    script += std::to_string(subscription.handler);
    script += ",{\"event\":";
    append_json_string(script, subscription.event);
    script += ",\"id\":";
    script += std::to_string(id);
    script += ",\"payload\":";
    // Inserted unescaped: malformed JSON would stop all the view's callbacks, since they share one
    // script.
    script += payload_json;
    script += "});";
  }
  return scripts;
}

}  // namespace quillora
