/*
 * Exercises the registry that maps event subscriptions to the scripts that deliver them.
 * Subscriptions go in through listen, which returns an id, and come out of delivery_scripts as
 * pairs of view and script. The later tests remove them by unlisten or forget_view and ask for the
 * scripts again to see what is left.
 */
#include "platform/event_registry.hpp"

#include <gtest/gtest.h>

namespace quillora {
namespace {

TEST(EventRegistryTest, DeliversToEachListeningViewOnce) {
  EventRegistry events;
  const auto a = events.listen(1, "quillora://vault-external-change", 10);
  const auto b = events.listen(1, "quillora://vault-external-change", 11);
  const auto c = events.listen(2, "quillora://vault-external-change", 3);
  events.listen(2, "quillora://spotlight-open", 4);

  // The payload is passed as finished JSON, so a string brings its own quotes.
  const auto scripts = events.delivery_scripts("quillora://vault-external-change", "\"oneDrive\"");
  // Three subscriptions match, but view 1's two calls, for 10 and 11, share one script.
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0].first, 1u);
  EXPECT_EQ(scripts[0].second,
            "window.__QUILLORA_BRIDGE__.deliverEvent(10,{\"event\":\"quillora://vault-external-change\",\"id\":" +
                std::to_string(a) + ",\"payload\":\"oneDrive\"});" +
                "window.__QUILLORA_BRIDGE__.deliverEvent(11,{\"event\":\"quillora://vault-external-change\",\"id\":" +
                std::to_string(b) + ",\"payload\":\"oneDrive\"});");
  EXPECT_EQ(scripts[1].first, 2u);
  EXPECT_NE(scripts[1].second.find("\"id\":" + std::to_string(c)), std::string::npos);
}

TEST(EventRegistryTest, UnlistenTouchesOnlyTheCallersOwnSubscription) {
  EventRegistry events;
  const auto id = events.listen(1, "e", 1);
  EXPECT_FALSE(events.unlisten(2, "e", id));      // another view's subscription
  EXPECT_FALSE(events.unlisten(1, "other", id));  // another event's name
  // Both refused calls must leave the subscription in place.
  EXPECT_EQ(events.delivery_scripts("e", "null").size(), 1u);
  EXPECT_TRUE(events.unlisten(1, "e", id));
  EXPECT_TRUE(events.delivery_scripts("e", "null").empty());
}

TEST(EventRegistryTest, AReloadedPageLosesItsSubscriptions) {
  EventRegistry events;
  events.listen(1, "e", 1);
  // Same callback number as view 1, so removal has to go by view.
  events.listen(2, "e", 1);
  events.forget_view(1);
  const auto scripts = events.delivery_scripts("e", "null");
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0].first, 2u);
}

TEST(EventRegistryTest, EventNamesAreWrittenAsJsonStrings) {
  EventRegistry events;
  events.listen(1, "a\"b</script>", 1);
  const auto scripts = events.delivery_scripts("a\"b</script>", "null");
  ASSERT_EQ(scripts.size(), 1u);
  // The quote must be escaped or it would end the JSON string early.
  EXPECT_NE(scripts[0].second.find("{\"event\":\"a\\\"b</script>\""), std::string::npos);
}

}  // namespace
}  // namespace quillora
