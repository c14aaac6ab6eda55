#pragma once
// Events from the adapters to the page, as the desktop layer delivers them (to every web view).
// Kept this narrow so the adapters need nothing of the desktop framework; the composition adapts
// the framework's handle to it.
//
// Thread safety: `emit` may be called from any thread at once and never blocks for long.

#include <string>
#include <string_view>

namespace quillora {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Delivers `event` with the JSON value `payload_json` to every listening page. A failure to
  // deliver is dropped.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
};

}  // namespace quillora
