/*
 * Follows vault key material through its whole trip: to compact JSON, sealed by a protector,
 * encoded as Base64 into a HelloState, and back to a vault id and key. The JSON writer and reader
 * are tested alone first, then the protect and unprotect pair over the fake protector, whose seal
 * is simple enough for the tests to build sealed states from JSON of their own. The opening tests
 * show which checks come on top of the JSON reader's.
 */
#include "infrastructure/windows_hello/hello_unlock_material.hpp"

#include <gtest/gtest.h>

#include "infrastructure/result_code.hpp"
#include "infrastructure/windows_hello/fake_unlock_material_protector.hpp"
#include "support/base64.hpp"

namespace quillora {
namespace {

using testing::code_of;
using testing::FakeUnlockMaterialProtector;

constexpr const char* kMaterialVaultId = "0f8e2a4c-1b3d-4e5f-8a7b-9c0d1e2f3a4b";

// The key bytes run from 200 to 231, all different, so a reversed or shortened key cannot compare
// equal. The salt holds both ends of the byte range, and parallelism is the largest 32-bit value.
VaultKeyMaterial sample_key() {
  VaultKeyMaterial key;
  for (std::uint8_t i = 0; i < 32; ++i) key.key.push_back(static_cast<std::uint8_t>(200 + i % 56));
  key.salt = {0, 1, 2, 255};
  key.memory_cost_kib = 65536;
  key.iterations = 3;
  key.parallelism = 4294967295u;
  return key;
}

// Builds a JSON array counting up from 0: 3 gives [0,1,2] and 0 gives []. The elements stay valid
// bytes up to a count of 256.
std::string byte_array(std::size_t count) {
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) text += (i == 0 ? "" : ",") + std::to_string(i);
  return text + "]";
}

// The state of a material whose plaintext is `json`, sealed by the fake protector.
HelloState state_of(std::string_view vault_id, std::string_view json) {
  // Takes the same steps as real protected material, but from any text, so malformed JSON can be
  // put behind a valid seal.
  return HelloState{std::string(vault_id), base64_encode(FakeUnlockMaterialProtector::seal(json)), 0};
}

TEST(HelloUnlockMaterial, WritesTheCompactForm) {
  HelloUnlockMaterial material;
  material.key = SecretBytes{1, 2, 255};
  material.memory_cost_kib = 8192;
  material.iterations = 1;
  material.parallelism = 8;
  // An empty salt is written as [] and not left out, since the reader refuses a text with a field
  // missing.
  EXPECT_EQ(serialize_hello_material(material).view(),
            R"({"key":[1,2,255],"salt":[],"memoryCostKib":8192,"iterations":1,"parallelism":8})");
}

TEST(HelloUnlockMaterial, ReadsLayoutsAndRefusesBreaches) {
  const std::string_view readable[] = {
      R"({"key":[1,2],"salt":[3],"memoryCostKib":4,"iterations":5,"parallelism":6})",
      R"( { "parallelism" : 6 , "other" : "x", "iterations":5,"memoryCostKib":4,"salt":[3],"key":[ 1 , 2 ] } )",
      R"([[1,2],[3],4,5,6])",
  };
  for (const auto text : readable) {
    const auto material = read_hello_material(text);
    ASSERT_TRUE(material) << text;
    EXPECT_EQ(material->key, (SecretBytes{1, 2}));
    EXPECT_EQ(material->salt, (std::vector<std::uint8_t>{3}));
    EXPECT_EQ(material->memory_cost_kib, 4u);
    EXPECT_EQ(material->iterations, 5u);
    EXPECT_EQ(material->parallelism, 6u);
  }
  // Each text breaks one rule: 256 and -1 fall outside a byte, 4294967296 is one more than 32 bits
  // can hold, and 5.0 is not written as an integer. The array form needs exactly five elements.
  const std::string_view unreadable[] = {
      R"({"key":"AQI=","salt":[3],"memoryCostKib":4,"iterations":5,"parallelism":6})",
      R"({"key":[1,256],"salt":[3],"memoryCostKib":4,"iterations":5,"parallelism":6})",
      R"({"key":[1,2],"salt":[-1],"memoryCostKib":4,"iterations":5,"parallelism":6})",
      R"({"key":[1,2],"salt":[3],"memoryCostKib":4294967296,"iterations":5,"parallelism":6})",
      R"({"key":[1,2],"salt":[3],"memoryCostKib":4,"iterations":5.0,"parallelism":6})",
      R"({"key":[1,2],"salt":[3],"memoryCostKib":4,"iterations":5})",
      R"({"key":[1,2],"key":[1,2],"salt":[3],"memoryCostKib":4,"iterations":5,"parallelism":6})",
      R"([[1,2],[3],4,5])",
      R"([[1,2],[3],4,5,6,7])",
  };
  for (const auto text : unreadable) EXPECT_FALSE(read_hello_material(text)) << text;
}

TEST(HelloUnlockMaterial, ProtectsAndOpensTheSameMaterial) {
  FakeUnlockMaterialProtector protector;
  const VaultKeyMaterial key = sample_key();
  const auto context = protect_unlock_material(protector, key);
  ASSERT_TRUE(context);
  const auto opened = unprotect_unlock_material(protector, HelloState{kMaterialVaultId, *context, 0});
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->vault_id.to_string(), kMaterialVaultId);
  EXPECT_EQ(opened->key.key, key.key);
  EXPECT_EQ(opened->key.salt, key.salt);
  EXPECT_EQ(opened->key.memory_cost_kib, key.memory_cost_kib);
  EXPECT_EQ(opened->key.iterations, key.iterations);
  EXPECT_EQ(opened->key.parallelism, key.parallelism);
}

TEST(HelloUnlockMaterial, OpeningAcceptsTheUuidFormsAndAKeyOfExactly32Bytes) {
  FakeUnlockMaterialProtector protector;
  const auto material = [](std::size_t key_bytes, std::size_t salt_bytes) {
    return "{\"key\":" + byte_array(key_bytes) + ",\"salt\":" + byte_array(salt_bytes) +
           ",\"memoryCostKib\":8192,\"iterations\":1,\"parallelism\":1}";
  };
  struct Case {
    std::string vault_id;
    std::string json;
    std::string code;
  };
  // The JSON reader takes a key of two bytes, so the length of exactly 32 is a rule of opening;
  // the salt may have 0, 16 or 40. The UUID may be in capitals, braces, URN form or without
  // hyphens, but a leading space is not trimmed.
  const Case cases[] = {
      {kMaterialVaultId, material(32, 16), "ok"},
      {kMaterialVaultId, material(32, 0), "ok"},
      {kMaterialVaultId, material(32, 40), "ok"},
      {"0F8E2A4C-1B3D-4E5F-8A7B-9C0D1E2F3A4B", material(32, 16), "ok"},
      {"{0f8e2a4c-1b3d-4e5f-8a7b-9c0d1e2f3a4b}", material(32, 16), "ok"},
      {"urn:uuid:0f8e2a4c-1b3d-4e5f-8a7b-9c0d1e2f3a4b", material(32, 16), "ok"},
      {"0f8e2a4c1b3d4e5f8a7b9c0d1e2f3a4b", material(32, 16), "ok"},
      {kMaterialVaultId, material(31, 16), "WINDOWS_HELLO_UNAVAILABLE"},
      {kMaterialVaultId, material(33, 16), "WINDOWS_HELLO_UNAVAILABLE"},
      {" 0f8e2a4c-1b3d-4e5f-8a7b-9c0d1e2f3a4b", material(32, 16), "WINDOWS_HELLO_UNAVAILABLE"},
      {"not-a-uuid", material(32, 16), "WINDOWS_HELLO_UNAVAILABLE"},
      {kMaterialVaultId, "{\"key\":[]}", "WINDOWS_HELLO_UNAVAILABLE"},
  };
  for (const auto& c : cases) {
    const auto opened = unprotect_unlock_material(protector, state_of(c.vault_id, c.json));
    EXPECT_EQ(code_of(opened), c.code) << c.vault_id << " " << c.json;
    if (opened) {
      // Whatever spelling was stored, the opened id prints in lower case with hyphens.
      EXPECT_EQ(opened->vault_id.to_string(), kMaterialVaultId);
    }
  }
}

TEST(HelloUnlockMaterial, ABadContextOrARefusedSealIsUnavailable) {
  FakeUnlockMaterialProtector protector;
  // The seal adds one marker byte, so the sealed length is the JSON size plus one, and Base64 pads
  // unless that is a multiple of 3. With 98 characters the seal has 99 bytes and no padding; one
  // space makes it 100, which needs two signs. Trailing space does not stop the JSON from being
  // read.
  std::string json(serialize_hello_material(key_material_to_hello_material(sample_key())).view());
  while ((json.size() + 1) % 3 == 0) json += ' ';  // a sealed length that Base64 must pad
  const HelloState good = state_of(kMaterialVaultId, json);
  // Shows that the padded context opens, so the refusal below can come from the missing padding
  // alone.
  ASSERT_EQ(code_of(unprotect_unlock_material(protector, good)), "ok");
  std::string unpadded = good.protected_context;
  while (unpadded.back() == '=') unpadded.pop_back();
  EXPECT_EQ(code_of(unprotect_unlock_material(protector, HelloState{kMaterialVaultId, unpadded, 0})), "WINDOWS_HELLO_UNAVAILABLE");
  // This is valid Base64, but its first byte is 1 and not kMarker, so the refusal comes from the
  // protector.
  const HelloState foreign{kMaterialVaultId, base64_encode(std::vector<std::uint8_t>{1, 2}), 0};
  EXPECT_EQ(code_of(unprotect_unlock_material(protector, foreign)), "WINDOWS_HELLO_UNAVAILABLE");
  protector.fail("protect", AppError(AppErrorKind::WindowsHelloUnavailable));
  EXPECT_EQ(code_of(protect_unlock_material(protector, sample_key())), "WINDOWS_HELLO_UNAVAILABLE");
}

}  // namespace
}  // namespace quillora
