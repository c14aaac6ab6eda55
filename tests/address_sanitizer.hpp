#pragma once

// Whether this test program runs under AddressSanitizer. g++ says so with __SANITIZE_ADDRESS__;
// clang, which builds the sanitizer pass, says so only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define QUILLORA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLORA_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef QUILLORA_ADDRESS_SANITIZER
#define QUILLORA_ADDRESS_SANITIZER 0
#endif
