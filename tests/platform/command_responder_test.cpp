/*
 * Holds a responder to giving its call exactly one answer, however its life ends. Each test ties
 * responders to a shared recording sink by call number, lets them answer, be assigned over or go
 * out of scope, and then compares what the sink recorded.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "platform/command_handler.hpp"
#include "recording_reply_sink.hpp"

namespace quillora {
namespace {

using testing::RecordingReplySink;

TEST(CommandResponderTest, TheFirstAnswerIsTheOnlyOne) {
  auto sink = std::make_shared<RecordingReplySink>();
  {
    CommandResponder responder(sink, 7);
    responder.resolve(SecretString("{\"a\":1}"));
    responder.reject(SecretString("\"late\""));
    EXPECT_TRUE(responder.answered());
  }
  // Read after the responder is destroyed, so a failure sent by its destructor on top of the
  // answer would show in the count.
  const auto answers = sink->answers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].call_id, 7u);
  EXPECT_EQ(answers[0].outcome, CommandOutcome::Success);
  EXPECT_EQ(answers[0].json, "{\"a\":1}");
}

TEST(CommandResponderTest, ADroppedResponderFailsItsCallOnce) {
  auto sink = std::make_shared<RecordingReplySink>();
  {
    CommandResponder first(sink, 1);
    CommandResponder moved = std::move(first);  // the moved-from responder owes nothing
    CommandResponder target(sink, 2);
    target = std::move(moved);                  // call 2 is dropped by the assignment
  }                                             // call 1 is dropped here
  const auto answers = sink->answers();
  // Four responder objects but two calls: an answer from one emptied by a move would make this
  // three or more.
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].call_id, 2u);
  EXPECT_EQ(answers[1].call_id, 1u);
  for (const auto& answer : answers) {
    EXPECT_EQ(answer.outcome, CommandOutcome::Failure);
    EXPECT_EQ(answer.json, CommandResponder::kDroppedAnswer);
  }
}

TEST(CommandResponderTest, AnswersFromAnotherThread) {
  auto sink = std::make_shared<RecordingReplySink>();
  CommandResponder responder(sink, 3);
  // The lambda takes the responder over, and joining at once means the answer is recorded before
  // the sink is read.
  std::thread([responder = std::move(responder)]() mutable { responder.reject(SecretString("\"no\"")); }).join();
  const auto answers = sink->answers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].outcome, CommandOutcome::Failure);
  EXPECT_EQ(answers[0].json, "\"no\"");
}

}  // namespace
}  // namespace quillora
