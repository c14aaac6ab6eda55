#include "infrastructure/crypto/secure_password_generator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/fake_random_source.hpp"

namespace quillora {
namespace {

using testing::FakeRandomSource;

constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kSymbols = "@#*&!";

PasswordGeneratorOptions options(std::uint64_t length, bool upper, bool lower, bool numbers, bool symbols) {
  return {length, upper, lower, numbers, symbols};
}

// A seeded stream of random bytes that also records the size of every request.
class SeededRandomSource final : public RandomSource {
 public:
  explicit SeededRandomSource(std::uint64_t seed) : engine_(seed) {}
  void fill(std::span<std::uint8_t> out) override {
    request_sizes.push_back(out.size());
    for (auto& byte : out) byte = static_cast<std::uint8_t>(engine_());
  }
  std::vector<std::size_t> request_sizes;

 private:
  std::mt19937_64 engine_;
};

// Little-endian bytes of one 32-bit draw, as the generator reads them.
std::vector<std::uint8_t> draw(std::uint32_t x) {
  return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x >> 8), static_cast<std::uint8_t>(x >> 16),
          static_cast<std::uint8_t>(x >> 24)};
}

bool only_from(std::string_view text, std::string_view alphabet) {
  return text.find_first_not_of(alphabet) == std::string_view::npos;
}

TEST(SecurePasswordGeneratorTest, RefusesWithExactTextsWithoutDrawing) {
  struct Case {
    PasswordGeneratorOptions options;
    std::string_view text;
  };
  const Case cases[] = {
      {options(61, true, true, true, true), "La longitud debe estar entre 0 y 60 caracteres."},
      {options(UINT64_MAX, true, false, false, false), "La longitud debe estar entre 0 y 60 caracteres."},
      {options(12, false, false, false, false), "Selecciona al menos un grupo de caracteres."},
  };
  for (const auto& c : cases) {
    FakeRandomSource random;
    const auto answer = SecurePasswordGenerator(random).generate(c.options);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), AppError::invalid_password_generator(std::string(c.text)));
    EXPECT_EQ(random.calls, 0);
  }
}

TEST(SecurePasswordGeneratorTest, LengthZeroIsEmptyWhateverTheFlags) {
  for (const bool flags : {false, true}) {
    FakeRandomSource random;
    const auto answer = SecurePasswordGenerator(random).generate(options(0, flags, flags, flags, flags));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->view(), "");
    EXPECT_EQ(random.calls, 0);
  }
}

TEST(SecurePasswordGeneratorTest, HoldsOneCharacterOfEachGroupWhenTheLengthAllows) {
  SeededRandomSource random(7);
  const SecurePasswordGenerator generator(random);
  for (int round = 0; round < 200; ++round) {
    const auto four = generator.generate(options(4, true, true, true, true));
    ASSERT_TRUE(four.has_value());
    ASSERT_EQ(four->size(), 4u);
    for (const auto group : {kUpper, kLower, kDigits, kSymbols}) {
      EXPECT_EQ(std::count_if(four->view().begin(), four->view().end(),
                              [&](char c) { return group.find(c) != std::string_view::npos; }),
                1)
          << four->view();
    }

    const auto three = generator.generate(options(3, true, true, true, true));
    ASSERT_TRUE(three.has_value());
    EXPECT_EQ(three->size(), 3u);
    EXPECT_TRUE(only_from(three->view(), std::string(kUpper) + std::string(kLower) + std::string(kDigits) +
                                             std::string(kSymbols)));

    const auto symbols = generator.generate(options(10, false, false, false, true));
    ASSERT_TRUE(symbols.has_value());
    EXPECT_EQ(symbols->size(), 10u);
    EXPECT_TRUE(only_from(symbols->view(), kSymbols)) << symbols->view();

    const auto longest = generator.generate(options(60, false, true, true, false));
    ASSERT_TRUE(longest.has_value());
    EXPECT_EQ(longest->size(), 60u);
    EXPECT_TRUE(only_from(longest->view(), std::string(kLower) + std::string(kDigits)));
  }
}

TEST(SecurePasswordGeneratorTest, TakesFourFreshBytesForEveryDraw) {
  SeededRandomSource random(11);
  ASSERT_TRUE(SecurePasswordGenerator(random).generate(options(10, true, true, true, true)).has_value());
  // 4 group characters, 6 from the pool, 9 shuffle steps; redraws are vanishingly rare with this seed.
  EXPECT_EQ(random.request_sizes, std::vector<std::size_t>(19, 4));
}

TEST(SecurePasswordGeneratorTest, DrawsGroupThenPoolThenShufflesFromTheEnd) {
  FakeRandomSource random;
  // Digits only, length 3: group draw "1", pool draws "2" and "3" give "123"; the shuffle swaps
  // positions 2 and 0 ("321"), then 1 and 0 ("231").
  for (const std::uint32_t x : {1u, 2u, 3u, 0u, 0u}) random.script(draw(x));
  const auto answer = SecurePasswordGenerator(random).generate(options(3, false, false, true, false));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->view(), "231");
  EXPECT_EQ(random.calls, 5);
  EXPECT_TRUE(random.scripted.empty());
}

TEST(SecurePasswordGeneratorTest, DrawsAgainAtOrAboveTheRejectionLimit) {
  // Ten digits: (2^32 - 1) mod 10 = 5, so the limit is 0xFFFFFFFA and values from it up are redrawn.
  FakeRandomSource random;
  for (const std::uint32_t x : {0xFFFFFFFAu, 0xFFFFFFFFu, 0xFFFFFFF9u}) random.script(draw(x));
  const auto answer = SecurePasswordGenerator(random).generate(options(1, false, false, true, false));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->view(), "9");  // 0xFFFFFFF9 mod 10
  EXPECT_EQ(random.calls, 3);

  // Five symbols divide 2^32 - 1, so only 0xFFFFFFFF is redrawn.
  FakeRandomSource symbols;
  for (const std::uint32_t x : {0xFFFFFFFFu, 0xFFFFFFFEu}) symbols.script(draw(x));
  const auto symbol = SecurePasswordGenerator(symbols).generate(options(1, false, false, false, true));
  ASSERT_TRUE(symbol.has_value());
  EXPECT_EQ(symbol->view(), "!");  // 0xFFFFFFFE mod 5 = 4
  EXPECT_EQ(symbols.calls, 2);
}

// Draws spread evenly over the top `width` 32-bit values, where a plain `x mod n` is most biased: with
// ten digits the six values from the rejection limit up map to "0" to "5" a third time.
class TopOfRangeRandomSource final : public RandomSource {
 public:
  TopOfRangeRandomSource(std::uint64_t seed, std::uint32_t width) : engine_(seed), width_(width) {}
  void fill(std::span<std::uint8_t> out) override {
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (i % 4 == 0) {
        const auto x = static_cast<std::uint32_t>(0xFFFFFFFFu - engine_() % width_);
        word_ = draw(x);
      }
      out[i] = word_[i % 4];
    }
  }

 private:
  std::mt19937_64 engine_;
  std::uint32_t width_;
  std::vector<std::uint8_t> word_;
};

TEST(SecurePasswordGeneratorTest, DigitsStayUniformWhereModuloWouldBeBiased) {
  // 26 values: the 6 above the limit, and 20 below it that hold each digit twice. Without the
  // rejection, "0" to "5" would come 50% more often than "6" to "9" (chi-square in the thousands).
  TopOfRangeRandomSource random(2024, 26);
  const SecurePasswordGenerator generator(random);
  std::array<std::uint64_t, 10> counts{};
  constexpr int kPasswords = 10000;  // 10 characters each: 100,000 draws
  for (int i = 0; i < kPasswords; ++i) {
    const auto password = generator.generate(options(10, false, false, true, false));
    ASSERT_TRUE(password.has_value());
    for (const char c : password->view()) ++counts[static_cast<std::size_t>(c - '0')];
  }
  const double expected = kPasswords * 10 / 10.0;
  double chi_square = 0;
  for (const auto count : counts) chi_square += (count - expected) * (count - expected) / expected;
  // 27.88 is the 0.999 quantile of chi-square with 9 degrees of freedom.
  EXPECT_LT(chi_square, 27.88);
}

TEST(SecurePasswordGeneratorTest, AFailingRandomSourceEndsTheJob) {
  FakeRandomSource random;
  random.fail_next = 1;
  EXPECT_THROW((void)SecurePasswordGenerator(random).generate(options(8, true, true, true, true)),
               RandomSourceFailure);
}

}  // namespace
}  // namespace quillora
