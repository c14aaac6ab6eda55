#pragma once
// Which page callbacks listen to which back-end events, per web view, and the scripts that deliver
// an event to them.
// Thread safety: main thread only.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillora {

class EventRegistry {
 public:
  // Subscribes page callback `handler` of web view `view` to `event`; gives the subscription's id.
  std::uint64_t listen(std::uint64_t view, std::string event, std::uint64_t handler);
  // Ends subscription `event_id` of `view` to `event`; false when there was none.
  bool unlisten(std::uint64_t view, std::string_view event, std::uint64_t event_id);
  // Drops every subscription of `view` (its page went away or reloaded).
  void forget_view(std::uint64_t view);

  // For each web view with a subscription to `event`: one script handing the event record
  // {"event", "id", "payload"} to each of its callbacks. `payload_json` must be a JSON value.
  std::vector<std::pair<std::uint64_t, std::string>> delivery_scripts(std::string_view event,
                                                                      std::string_view payload_json) const;

 private:
  struct Subscription {
    std::uint64_t view;
    std::string event;
    std::uint64_t handler;
  };
  std::map<std::uint64_t, Subscription> subscriptions_;  // by subscription id, in subscribing order
  std::uint64_t next_id_ = 1;
};

}  // namespace quillora
