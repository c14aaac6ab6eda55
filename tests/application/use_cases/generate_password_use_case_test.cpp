/*
 * Checks that the use case judges the options itself and calls the generator just for those it
 * accepts. A refused request must come back as an error with the text for its reason while the
 * generator's record stays empty. An accepted one must reach the generator with its length
 * unchanged and return the generator's text.
 */
#include "application/use_cases/generate_password_use_case.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillora {
namespace {

// Records the options it is asked for and answers a fixed text.
class RecordingGenerator final : public PasswordGenerator {
 public:
  Result<SecretString> generate(const PasswordGeneratorOptions& options) const override {
    lengths.push_back(options.length);
    return SecretString("generated");
  }
  // Mutable because generate() is const and still has to record its call.
  mutable std::vector<std::uint64_t> lengths;
};

TEST(GeneratePasswordUseCaseTest, RefusesBadOptionsBeforeTheGeneratorIsCalled) {
  const std::string length_text = "La longitud debe estar entre 0 y 60 caracteres.";
  const std::string group_text = "Selecciona al menos un grupo de caracteres.";
  struct Case {
    PasswordGeneratorOptions options;
    std::string text;
  };
  const Case cases[] = {
      {{61, true, true, true, true}, length_text},
      {{61, false, false, false, false}, length_text},  // the length is judged first
      {{12, false, false, false, false}, group_text},
      {{1, false, false, false, false}, group_text},
  };
  for (const auto& c : cases) {
    // A new generator for each case, so an empty record speaks for this case alone.
    RecordingGenerator generator;
    const auto answer = generate_password_use_case(generator, c.options);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), AppError::invalid_password_generator(c.text));
    EXPECT_EQ(answer.error().message(), c.text);
    EXPECT_TRUE(generator.lengths.empty());
  }
}

TEST(GeneratePasswordUseCaseTest, HandsAcceptedOptionsToTheGenerator) {
  RecordingGenerator generator;
  // Both ends of the length range: 0 passes with no group chosen, though 1 without a group is
  // refused above.
  for (const PasswordGeneratorOptions options : {PasswordGeneratorOptions{60, false, false, false, true},
                                                 PasswordGeneratorOptions{0, false, false, false, false}}) {
    const auto answer = generate_password_use_case(generator, options);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->view(), "generated");
  }
  EXPECT_EQ(generator.lengths, (std::vector<std::uint64_t>{60, 0}));
}

}  // namespace
}  // namespace quillora
