/*
 * Checks that work which derives a key queues for a limited number of places, and that places are
 * given out in the order callers asked. Each test takes the places itself, starts callers on other
 * threads, polls `waiting()` until they are seen in the queue, and only then gives a place back.
 * The first test uses the process-wide limit, the second a limit of its own.
 */
#include "infrastructure/crypto/key_derivation_limit.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "domain/vault.hpp"
#include "fakes/fake_clocks.hpp"
#include "fakes/fake_random_source.hpp"
#include "infrastructure/crypto/crypto_transfer_cipher.hpp"
#include "infrastructure/crypto/crypto_vault_cipher.hpp"
#include "infrastructure/crypto/vault_key.hpp"

namespace quillora {
namespace {

using namespace std::chrono_literals;
using crypto::KeyDerivationLimit;

// Waits (bounded) until `count` callers wait at `limit`.
bool wait_for_waiting(const KeyDerivationLimit& limit, std::size_t count) {
  // 2500 sleeps of 2 ms bound the wait at about five seconds; the count is read again afterwards
  // because the loop may have ended on either condition.
  for (int i = 0; i < 2500 && limit.waiting() != count; ++i) std::this_thread::sleep_for(2ms);
  return limit.waiting() == count;
}

TEST(KeyDerivationLimitTest, EveryKeyDerivationWaitsForAPlace) {
  struct Case {
    std::string what;
    std::function<bool()> derive;  // true when it produced its key or file
  };
  testing::FakeRandomSource random;
  const std::vector<Case> cases = {
      {"the vault key",
       [] {
         const std::array<std::uint8_t, 16> salt{};
         return derive_vault_key("a master password", salt, 8, 1, 1).has_value();
       }},
      {"a new vault file",
       [&random] {
         testing::FakeUtcClock clock;
         return CryptoVaultCipher(random).create(Vault::create(random, clock), "a master password").has_value();
       }},
      {"an export file",
       [&random] { return CryptoTransferCipher(random).seal("an export password", SecretBytes(4, 1)).has_value(); }},
  };
  KeyDerivationLimit& limit = KeyDerivationLimit::process();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<KeyDerivationLimit::Place> first(limit.enter());
    std::optional<KeyDerivationLimit::Place> second(limit.enter());
    // A deferred task would not start until `get()`, so the launch policy must force a thread of
    // its own for the caller to be seen waiting.
    auto derived = std::async(std::launch::async, c.derive);
    ASSERT_TRUE(wait_for_waiting(limit, 1));
    EXPECT_EQ(derived.wait_for(100ms), std::future_status::timeout);  // both places are taken
    first.reset();
    // One free place is enough: `second` is still held here and goes back when the iteration ends.
    EXPECT_TRUE(derived.get());
  }
}

TEST(KeyDerivationLimitTest, GivesItsPlacesInTheOrderAskedFor) {
  // One place, so the order of recording is the order of admission.
  KeyDerivationLimit limit(1);
  std::optional<KeyDerivationLimit::Place> held(limit.enter());
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread> callers;
  constexpr int kCallers = 6;
  for (int i = 0; i < kCallers; ++i) {
    // `i` is copied because the loop changes it while the thread runs.
    callers.emplace_back([&, i] {
      const auto place = limit.enter();
      // Locked after the place is taken, so it unlocks first and the place is held until `i` is
      // recorded.
      std::lock_guard lock(mutex);
      order.push_back(i);
    });
    ASSERT_TRUE(wait_for_waiting(limit, static_cast<std::size_t>(i) + 1));  // queued one after another
  }
  held.reset();
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(limit.waiting(), 0u);
}

}  // namespace
}  // namespace quillora
