#include "support/vector_registers.hpp"

#if defined(__x86_64__)
#include <cpuid.h>

#include <cstddef>
#include <cstdint>
#endif

namespace quillora {

#if defined(__x86_64__)

namespace {

// State components: bits of XCR0, of XRSTOR's request and of an XSAVE header's XSTATE_BV.
constexpr std::uint64_t kX87 = std::uint64_t{1} << 0;
constexpr std::uint64_t kSse = std::uint64_t{1} << 1;
constexpr std::uint64_t kAvx = std::uint64_t{1} << 2;  // the upper halves of ymm0-ymm15
constexpr std::uint64_t kOpmask = std::uint64_t{1} << 5;
constexpr std::uint64_t kZmmHigh256 = std::uint64_t{1} << 6;  // the upper halves of zmm0-zmm15
constexpr std::uint64_t kHigh16Zmm = std::uint64_t{1} << 7;   // zmm16-zmm31
constexpr std::uint64_t kCleared = kX87 | kSse | kAvx | kOpmask | kZmmHigh256 | kHigh16Zmm;

// An XSAVE area in the standard layout, up to the end of zmm16-zmm31, the last component cleared,
// where every processor that has them puts them. XRSTOR reads no component that it initialises, but
// the area still spans them all, so no read of it can ever reach past it.
constexpr std::size_t kAreaBytes = 2688;

struct alignas(64) XsaveArea {
  // The legacy region, laid out as FXSAVE writes it.
  std::uint16_t fcw;
  std::uint16_t fsw;
  std::uint8_t x87_rest[20];  // a tag byte of zero (every register empty), no last instruction
  std::uint32_t mxcsr;
  std::uint32_t mxcsr_mask;  // ignored when loading
  std::uint8_t registers[480];  // st0-st7, xmm0-xmm15 and reserved bytes
  // The XSAVE header.
  std::uint64_t xstate_bv;
  std::uint64_t xcomp_bv;  // zero: the standard layout
  std::uint8_t header_rest[48];
  std::uint8_t extended[kAreaBytes - 576];
};
static_assert(offsetof(XsaveArea, mxcsr) == 24 && offsetof(XsaveArea, xstate_bv) == 512 &&
              sizeof(XsaveArea) == kAreaBytes);

enum class Way : std::uint8_t { None, Fxrstor, Xrstor };

struct Clearing {
  Way way = Way::None;
  std::uint64_t components = 0;  // XRSTOR's request
};

Clearing find_clearing() noexcept {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return {};
  // OSXSAVE: the processor has XSAVE and the system turned it on, so XGETBV and XRSTOR may run.
  if ((ecx & bit_OSXSAVE) == 0) return {(edx & bit_FXSAVE) != 0 ? Way::Fxrstor : Way::None, 0};
  std::uint32_t low = 0, high = 0;
  asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  Clearing clearing{Way::Xrstor, ((std::uint64_t{high} << 32) | low) & kCleared};
  // Should a processor ever put a component beyond the area, it is left alone rather than read past it.
  for (unsigned component = 2; component < 8; ++component) {
    const std::uint64_t bit = std::uint64_t{1} << component;
    if ((clearing.components & bit) == 0) continue;
    unsigned size = 0, offset = 0, unused = 0;
    if (__get_cpuid_count(0xD, component, &size, &offset, &unused, &unused) == 0 || offset + size > kAreaBytes) {
      clearing.components &= ~bit;
    }
  }
  return clearing;
}

}  // namespace

// Out of line, so that no caller keeps a value in a vector register across it. Within it the
// compiler is told of the registers it could use; zmm16-zmm31 and k0-k7 cannot even be named to a
// compiler not building for AVX-512, and it uses none of them here.
[[gnu::noinline]] void clear_vector_registers() noexcept {
  static const Clearing clearing = find_clearing();
  if (clearing.way == Way::None) return;
  XsaveArea area{};
  asm volatile("fnstcw %0\n\tfnstsw %1\n\tstmxcsr %2" : "=m"(area.fcw), "=m"(area.fsw), "=m"(area.mxcsr));
  if (clearing.way == Way::Xrstor) {
    // The x87 state comes from the area, with the control and status words just stored; every other
    // component requested is put in its initial state. MXCSR is loaded from the area all the same.
    area.xstate_bv = kX87;
    asm volatile("xrstor %0"
                 :
                 : "m"(area), "a"(static_cast<std::uint32_t>(clearing.components)),
                   "d"(static_cast<std::uint32_t>(clearing.components >> 32))
                 : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
                   "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)",
                   "st(6)", "st(7)");
  } else {
    asm volatile("fxrstor %0"
                 :
                 : "m"(area)
                 : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
                   "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)",
                   "st(6)", "st(7)");
  }
}

#else

void clear_vector_registers() noexcept {}

#endif

}  // namespace quillora
