#include "support/secret_memory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "support/secret_buffer.hpp"

namespace quillora {
namespace {

// Records whether any buffer handed back by the zeroing allocator still held a non-zero byte.
struct ReleaseLog {
  static inline std::size_t released = 0;
  static inline std::size_t dirty = 0;
  static void observe(const void* data, std::size_t size) {
    ++released;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (std::any_of(bytes, bytes + size, [](unsigned char b) { return b != 0; })) ++dirty;
  }
};

class SecretMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseLog::released = ReleaseLog::dirty = 0;
    secret_memory_detail::set_release_observer(&ReleaseLog::observe);
  }
  void TearDown() override { secret_memory_detail::set_release_observer(nullptr); }
};

bool contains(const unsigned char* memory, std::size_t size, std::string_view needle) {
  return std::search(memory, memory + size, needle.begin(), needle.end()) != memory + size;
}

// Short secrets (below a typical 15-byte short-string limit) and long ones take the same road.
const std::string_view kSecrets[] = {"hunter2", "correct horse battery staple, twice over"};

// The object itself never holds the text (no short-string buffer), so what it releases is all there
// is to wipe: its bytes are checked while it lives, its buffer as it is handed back.
bool object_holds(const SecretString& s, std::string_view secret) {
  return contains(reinterpret_cast<const unsigned char*>(&s), sizeof s, secret);
}

TEST_F(SecretMemoryTest, DestroyedSecretLeavesOnlyZerosInReleasedBufferAndNoneInTheObject) {
  for (std::string_view secret : kSecrets) {
    auto s = std::make_unique<SecretString>(secret);
    ASSERT_EQ(s->view(), secret);
    EXPECT_FALSE(object_holds(*s, secret)) << secret;
    s.reset();
  }
  EXPECT_EQ(ReleaseLog::released, 2u);
  EXPECT_EQ(ReleaseLog::dirty, 0u);
}

TEST_F(SecretMemoryTest, MovedFromSecretKeepsNoCopy) {
  for (std::string_view secret : kSecrets) {
    SecretString source(secret);
    SecretString target(std::move(source));
    EXPECT_TRUE(source.empty());
    EXPECT_FALSE(object_holds(source, secret));
    SecretString assigned;
    assigned = std::move(target);
    EXPECT_EQ(assigned.view(), secret);
    EXPECT_TRUE(target.empty());
    EXPECT_FALSE(object_holds(target, secret));
  }
  EXPECT_EQ(ReleaseLog::dirty, 0u);
}

TEST_F(SecretMemoryTest, GrowingAndReassigningWipesEveryOldBuffer) {
  {
    SecretString s("a");
    for (int i = 0; i < 200; ++i) s.push_back(static_cast<char>('a' + i % 26));
    s.append("tail");
    EXPECT_EQ(s.size(), 205u);
    EXPECT_TRUE(s.view().ends_with("tail"));
    s.assign("replaced");
    EXPECT_EQ(s.view(), "replaced");
    EXPECT_STREQ(s.c_str(), "replaced");
    s.clear();
    EXPECT_EQ(s.view(), "");
  }
  {
    SecretBytes bytes(3, 0xAB);
    for (int i = 0; i < 100; ++i) bytes.push_back(0xCD);
  }
  EXPECT_GT(ReleaseLog::released, 3u);
  EXPECT_EQ(ReleaseLog::dirty, 0u);
}

// A buffer that is not zero-filled when made (a payload decoded and decrypted into it) is still wiped
// whole when released, the part beyond a shrunk size included.
TEST_F(SecretMemoryTest, UnfilledSecretBufferIsWipedWholeWhenReleased) {
  std::size_t largest = 0;
  {
    SecretBuffer buffer(4096);
    std::memset(buffer.data(), 0x5A, buffer.size());
    buffer.resize(100);  // the 3,996 bytes after it still hold 0x5A until the release
    largest = buffer.capacity();
    buffer.resize(8192);  // grows: the old buffer is released, wiped
    std::memset(buffer.data(), 0xA5, buffer.size());
  }
  EXPECT_EQ(ReleaseLog::released, 2u);
  EXPECT_EQ(ReleaseLog::dirty, 0u);
  EXPECT_EQ(largest, 4096u);
}

// Short secrets' blocks are kept for reuse by the thread that freed them: each is wiped whole before
// it is kept, a later buffer made in it shows nothing of the secret, and what is kept stays under the
// per-thread cap however much is freed.
TEST_F(SecretMemoryTest, SmallBlocksAreWipedWholeBeforeReuseAndKeptOnlyUpToTheCap) {
  using secret_memory_detail::kPoolCapBytes;
  using secret_memory_detail::kPooledMaxBytes;
  using secret_memory_detail::pooled_bytes;
  for (std::size_t length = 9; length < kPooledMaxBytes; length += 7) {
    const std::string secret(length, 'S');
    { SecretString text(secret); }
    SecretBuffer reused(length + 1);  // unfilled: it shows whatever the block held
    // Past the first bytes, which a kept block uses to link to the next one.
    EXPECT_EQ(std::count(reused.begin() + sizeof(void*), reused.end(), 'S'), 0) << length;
  }
  EXPECT_EQ(ReleaseLog::dirty, 0u);

  {
    std::vector<SecretString> many;
    const std::string secret(200, 's');
    const std::size_t count = kPoolCapBytes / secret.size() + 1000;  // more than the cap
    many.reserve(count);
    for (std::size_t i = 0; i < count; ++i) many.emplace_back(secret);
  }
  EXPECT_LE(pooled_bytes(), kPoolCapBytes);
  EXPECT_EQ(ReleaseLog::dirty, 0u);
}

TEST(SecretCompare, ConstantTimeEqualityMatchesPlainEquality) {
  EXPECT_TRUE(equal_constant_time(std::string_view("abc"), std::string_view("abc")));
  EXPECT_TRUE(equal_constant_time(std::string_view(""), std::string_view("")));
  EXPECT_FALSE(equal_constant_time(std::string_view("abc"), std::string_view("abd")));
  EXPECT_FALSE(equal_constant_time(std::string_view("abc"), std::string_view("abcd")));
}

}  // namespace
}  // namespace quillora
