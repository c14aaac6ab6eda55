#pragma once
// Clearing the vector registers of a thread whose work with the vault's text has ended.
//
// Wiping memory does not reach the registers. The string functions (memcpy, memchr, strlen), our
// own SSE2 scans and the compiler's vectorised loops leave the last bytes they copied, scanned or
// compared in the xmm, ymm and zmm registers, and they stay there until the thread uses those
// registers for something else. A thread that then waits keeps them: the kernel saves them for it,
// and a core of the process (or a debugger) shows them, a password among them, long after the vault
// was locked. So each thread that handled the vault's text calls this as its work ends: the job
// runtime's workers after each job, the threads of side_by_side, a key derivation's own thread, the
// clipboard's timer, the main threads of the desktop (before each wait of its main loop) and of the
// command driver.
//
// What is cleared: every register of the x87 (MMX), SSE, AVX and AVX-512 state that the processor
// has and the system has enabled (XCR0): st0-st7, xmm/ymm/zmm 0-31 and the opmask registers k0-k7.
// The x87 control and status words and MXCSR keep their values, so rounding, precision, exception
// masks and the exception flags raised so far are as they were. Nothing else is touched: not PKRU
// (the protection keys decide what memory the thread may reach), not the AMX tiles (which Linux
// gives a process only on request, and which hold no text of ours), nor any general register.
//
// How: one XRSTOR, whose requested components are exactly those above as far as XCR0 has them, from
// a zeroed XSAVE area whose header marks every component but the x87 one as in its initial state,
// which is all zeros; the x87 state is loaded from the area, zero registers all marked empty, with
// the control and status words and MXCSR stored into it just before. It was chosen over VZEROALL with
// VPXORD for zmm16-zmm31 and KXORW for k0-k7 because one instruction covers whatever the system
// enabled, with nothing per register set that the compiler would have to be allowed to emit (no
// AVX-512 target attributes), it clears the x87 registers too, and it leaves the components in
// their initial state, which the next context switch need not save and later SSE code runs after
// without a penalty. A system without XSAVE gets FXRSTOR from the same area: x87 and SSE are all
// such a system lets a thread use. What the processor and the system offer is asked once (CPUID and
// XGETBV). On other processors than x86-64 this does nothing.
//
// Thread safety: acts on the calling thread's registers only; any thread, any time. Every vector
// register and the x87 stack are the caller's to save across a call, so the caller loses nothing.

namespace quillora {

void clear_vector_registers() noexcept;

}  // namespace quillora
