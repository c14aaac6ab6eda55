#pragma once
// Tests that need the private D-Bus session of run_in_keyring_session.sh skip anywhere else, so
// they never reach the keyring of the person running them.

#include <gtest/gtest.h>

#include <cstdlib>

#define QUILLORA_REQUIRE_KEYRING_SESSION()                                                    \
  do {                                                                                        \
    if (std::getenv("QUILLORA_KEYRING_SESSION") == nullptr)                                   \
      GTEST_SKIP() << "runs only inside run_in_keyring_session.sh";                          \
  } while (false)
