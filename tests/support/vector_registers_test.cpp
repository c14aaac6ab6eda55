#include "support/vector_registers.hpp"

#include <gtest/gtest.h>

#if defined(__x86_64__)
#include <cpuid.h>
#include <fenv.h>
#endif

#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace quillora {
namespace {

#if defined(__x86_64__)

// Registers are filled with this, cleared, and then seen as the kernel saves them for a core: with
// XSAVE (FXSAVE without it) into an area zeroed beforehand, since the save writes nothing of a
// register set in its initial state. Nothing runs between the three steps but calls and returns.
alignas(64) constexpr auto kPattern = [] {
  std::array<std::uint8_t, 64> bytes{};
  bytes.fill(0xA5);
  return bytes;
}();
alignas(64) std::uint8_t saved[4096];

// The state components this thread may use (XCR0), or none when the system has not enabled XSAVE.
std::uint64_t enabled_components() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0) return 0;
  std::uint32_t low = 0, high = 0;
  asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (std::uint64_t{high} << 32) | low;
}

// Where component `index` lies in a standard XSAVE area.
std::size_t component_offset(unsigned index) {
  unsigned size = 0, offset = 0, unused = 0;
  __get_cpuid_count(0xD, index, &size, &offset, &unused, &unused);
  return offset;
}

[[gnu::noinline]] void fill_mmx() {
  // The MMX registers are the x87 registers; EMMS marks them empty, as a caller must leave them, but
  // keeps what they hold.
  asm volatile(
      "movq %0, %%mm0\n\tmovq %0, %%mm1\n\tmovq %0, %%mm2\n\tmovq %0, %%mm3\n\t"
      "movq %0, %%mm4\n\tmovq %0, %%mm5\n\tmovq %0, %%mm6\n\tmovq %0, %%mm7\n\temms"
      :
      : "m"(kPattern)
      : "mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7");
}

#define QUILLORA_XMM_CLOBBERS                                                                                   \
  "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", \
      "xmm13", "xmm14", "xmm15"

[[gnu::noinline]] void fill_xmm() {
  asm volatile(
      "movdqu %0, %%xmm0\n\tmovdqu %0, %%xmm1\n\tmovdqu %0, %%xmm2\n\tmovdqu %0, %%xmm3\n\t"
      "movdqu %0, %%xmm4\n\tmovdqu %0, %%xmm5\n\tmovdqu %0, %%xmm6\n\tmovdqu %0, %%xmm7\n\t"
      "movdqu %0, %%xmm8\n\tmovdqu %0, %%xmm9\n\tmovdqu %0, %%xmm10\n\tmovdqu %0, %%xmm11\n\t"
      "movdqu %0, %%xmm12\n\tmovdqu %0, %%xmm13\n\tmovdqu %0, %%xmm14\n\tmovdqu %0, %%xmm15"
      :
      : "m"(kPattern)
      : QUILLORA_XMM_CLOBBERS);
}

[[gnu::noinline]] void fill_ymm() {
  // No VZEROUPPER after: the upper halves are what is looked at.
  asm volatile(
      "vmovdqu %0, %%ymm0\n\tvmovdqu %0, %%ymm1\n\tvmovdqu %0, %%ymm2\n\tvmovdqu %0, %%ymm3\n\t"
      "vmovdqu %0, %%ymm4\n\tvmovdqu %0, %%ymm5\n\tvmovdqu %0, %%ymm6\n\tvmovdqu %0, %%ymm7\n\t"
      "vmovdqu %0, %%ymm8\n\tvmovdqu %0, %%ymm9\n\tvmovdqu %0, %%ymm10\n\tvmovdqu %0, %%ymm11\n\t"
      "vmovdqu %0, %%ymm12\n\tvmovdqu %0, %%ymm13\n\tvmovdqu %0, %%ymm14\n\tvmovdqu %0, %%ymm15"
      :
      : "m"(kPattern)
      : QUILLORA_XMM_CLOBBERS);
}

// zmm16-zmm31 and k0-k7 cannot be named to a compiler not building for AVX-512, and this file's code
// never uses them.
[[gnu::noinline]] void fill_avx512() {
  asm volatile(
      "vmovdqu64 %0, %%zmm0\n\tvmovdqu64 %0, %%zmm1\n\tvmovdqu64 %0, %%zmm2\n\tvmovdqu64 %0, %%zmm3\n\t"
      "vmovdqu64 %0, %%zmm4\n\tvmovdqu64 %0, %%zmm5\n\tvmovdqu64 %0, %%zmm6\n\tvmovdqu64 %0, %%zmm7\n\t"
      "vmovdqu64 %0, %%zmm8\n\tvmovdqu64 %0, %%zmm9\n\tvmovdqu64 %0, %%zmm10\n\tvmovdqu64 %0, %%zmm11\n\t"
      "vmovdqu64 %0, %%zmm12\n\tvmovdqu64 %0, %%zmm13\n\tvmovdqu64 %0, %%zmm14\n\tvmovdqu64 %0, %%zmm15\n\t"
      "vmovdqu64 %0, %%zmm16\n\tvmovdqu64 %0, %%zmm17\n\tvmovdqu64 %0, %%zmm18\n\tvmovdqu64 %0, %%zmm19\n\t"
      "vmovdqu64 %0, %%zmm20\n\tvmovdqu64 %0, %%zmm21\n\tvmovdqu64 %0, %%zmm22\n\tvmovdqu64 %0, %%zmm23\n\t"
      "vmovdqu64 %0, %%zmm24\n\tvmovdqu64 %0, %%zmm25\n\tvmovdqu64 %0, %%zmm26\n\tvmovdqu64 %0, %%zmm27\n\t"
      "vmovdqu64 %0, %%zmm28\n\tvmovdqu64 %0, %%zmm29\n\tvmovdqu64 %0, %%zmm30\n\tvmovdqu64 %0, %%zmm31\n\t"
      "kmovw %0, %%k0\n\tkmovw %0, %%k1\n\tkmovw %0, %%k2\n\tkmovw %0, %%k3\n\t"
      "kmovw %0, %%k4\n\tkmovw %0, %%k5\n\tkmovw %0, %%k6\n\tkmovw %0, %%k7"
      :
      : "m"(kPattern)
      : QUILLORA_XMM_CLOBBERS);
}

[[gnu::noinline]] void save_registers(std::uint64_t components) {
  if (components == 0) {
    asm volatile("fxsave %0" : "=m"(saved));
  } else {
    asm volatile("xsave %0"
                 : "=m"(saved)
                 : "a"(static_cast<std::uint32_t>(components)), "d"(static_cast<std::uint32_t>(components >> 32)));
  }
}

struct Region {
  std::string name;
  std::size_t offset;
  std::size_t bytes;
};

// A set of registers: the state components it needs, how to fill it, and where its saved bytes lie.
struct RegisterSet {
  const char* name;
  std::uint64_t needs;
  void (*fill)();
  std::vector<Region> (*regions)();

  friend void PrintTo(const RegisterSet& set, std::ostream* out) { *out << set.name; }
};

// State components, as bits of XCR0.
constexpr std::uint64_t kX87 = 1u << 0, kSse = 1u << 1, kAvx = 1u << 2, kAvx512 = (1u << 5) | (1u << 6) | (1u << 7);

const RegisterSet kRegisterSets[] = {
    {"x87 and MMX", 0, fill_mmx, [] { return std::vector<Region>{{"st0-st7", 32, 128}}; }},
    {"xmm0-xmm15", 0, fill_xmm, [] { return std::vector<Region>{{"xmm0-xmm15", 160, 256}}; }},
    {"ymm0-ymm15", kSse | kAvx, fill_ymm,
     [] {
       return std::vector<Region>{{"xmm0-xmm15", 160, 256}, {"upper halves of ymm0-ymm15", component_offset(2), 256}};
     }},
    {"zmm0-zmm31 and k0-k7", kSse | kAvx | kAvx512, fill_avx512,
     [] {
       return std::vector<Region>{{"xmm0-xmm15", 160, 256},
                                  {"upper halves of ymm0-ymm15", component_offset(2), 256},
                                  {"k0-k7", component_offset(5), 64},
                                  {"upper halves of zmm0-zmm15", component_offset(6), 512},
                                  {"zmm16-zmm31", component_offset(7), 1024}};
     }},
};

class ClearVectorRegisters : public ::testing::TestWithParam<RegisterSet> {};

TEST_P(ClearVectorRegisters, LeavesNothingOfWhatTheRegistersHeld) {
  const RegisterSet& set = GetParam();
  const std::uint64_t components = enabled_components() & (kX87 | kSse | kAvx | kAvx512);
  if ((components & set.needs) != set.needs) GTEST_SKIP() << "this processor or system has no " << set.name;
  std::memset(saved, 0, sizeof saved);
  set.fill();
  clear_vector_registers();
  save_registers(components);
  for (const Region& region : set.regions()) {
    ASSERT_LE(region.offset + region.bytes, sizeof saved);
    std::size_t left = 0;
    for (std::size_t i = 0; i < region.bytes; ++i) left += saved[region.offset + i] != 0 ? 1 : 0;
    EXPECT_EQ(left, 0u) << "bytes left in " << region.name;
  }
}

INSTANTIATE_TEST_SUITE_P(EachRegisterSet, ClearVectorRegisters, ::testing::ValuesIn(kRegisterSets),
                         [](const auto& info) {
                           std::string name;
                           for (const char c : std::string(info.param.name)) {
                             if (std::isalnum(static_cast<unsigned char>(c)) != 0) name.push_back(c);
                           }
                           return name;
                         });

// Rounding, the x87 precision, the exception masks and the exceptions raised so far belong to the
// thread's work, which goes on after the clearing.
TEST(ClearVectorRegistersControl, KeepsTheFloatingPointControlAndStatus) {
  fenv_t set;
  fegetenv(&set);
  set.__control_word = 0x0E7F;                         // rounding toward zero, double precision
  set.__status_word |= FE_DIVBYZERO | FE_INEXACT;      // raised on the x87
  set.__mxcsr = 0x6000 | (0x1F80 & ~0x0200) | 0x0004;  // toward zero; divide-by-zero unmasked, raised
  fesetenv(&set);
  fenv_t before;
  fegetenv(&before);
  clear_vector_registers();
  fenv_t after;
  fegetenv(&after);
  fesetenv(FE_DFL_ENV);
  EXPECT_EQ(after.__control_word, before.__control_word);
  EXPECT_EQ(after.__status_word & FE_ALL_EXCEPT, before.__status_word & FE_ALL_EXCEPT);
  EXPECT_EQ(after.__mxcsr, before.__mxcsr);
}

#endif

}  // namespace
}  // namespace quillora
