// The program's entry: everything happens in the start-up (bootstrap/startup.hpp).

#include <cstdio>

#include "bootstrap/startup.hpp"
#include "support/process_protection.hpp"

int main(int argc, char** argv) {
  // Before anything reads a secret: no core file, no debugger of the same user.
  if (!quillora::protect_process_memory()) std::fputs("Quillora could not protect its memory from core dumps.\n", stderr);
  return quillora::run(argc, argv);
}
