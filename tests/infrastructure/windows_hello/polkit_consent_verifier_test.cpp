/*
 * Checks how a consent prompt's text is turned into a polkit action id, and that the policy file
 * agrees with the table in the code. The first test looks texts up, and the second walks
 * polkit_prompt_actions() and searches the file for a matching block, so a prompt added to the
 * table without its block fails here.
 */
#include "infrastructure/windows_hello/polkit_consent_verifier.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "infrastructure/windows_hello/windows_hello_service.hpp"

namespace quillora {
namespace {

TEST(PolkitConsentVerifier, EachPromptTextHasItsActionAndOthersTheGeneralOne) {
  EXPECT_EQ(PolkitConsentVerifier::action_for(kEnableWindowsHelloPrompt), "com.quillora.desktop.windows-hello.enable");
  EXPECT_EQ(PolkitConsentVerifier::action_for("Confirma tu identidad para desbloquear Quillora"),
            "com.quillora.desktop.windows-hello.unlock");
  // One trailing space is enough to miss: the whole text is matched, and an unlisted text falls
  // back to the general action.
  EXPECT_EQ(PolkitConsentVerifier::action_for("Confirma tu identidad para desbloquear Quillora "),
            kPolkitGeneralActionId);
  EXPECT_EQ(PolkitConsentVerifier::action_for(""), kPolkitGeneralActionId);
  EXPECT_EQ(polkit_prompt_actions().back().action_id, kPolkitGeneralActionId);
}

// The policy file installed by the setup script gives each action the prompt text it stands for.
TEST(PolkitConsentVerifier, ThePolicyFileCarriesEveryPromptText) {
  std::ifstream in(QUILLORA_FIXTURES_DIR "/../../data/polkit/com.quillora.desktop.policy");
  const std::string policy{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(policy.empty());
  for (const auto& action : polkit_prompt_actions()) {
    const std::string opening = "<action id=\"" + std::string(action.action_id) + "\">";
    const auto start = policy.find(opening);
    ASSERT_NE(start, std::string::npos) << action.action_id;
    const auto end = policy.find("</action>", start);
    // The block ends at the first closing tag after its own opening, so the message and rule found
    // below cannot come from a neighbouring action.
    const std::string block = policy.substr(start, end - start);
    EXPECT_NE(block.find("<message>" + std::string(action.message) + "</message>"), std::string::npos) << block;
    EXPECT_NE(block.find("<allow_active>auth_self</allow_active>"), std::string::npos) << block;
  }
  EXPECT_EQ(policy.find("_keep</"), std::string::npos);  // never an answer kept for later
}

}  // namespace
}  // namespace quillora
