// The program's entry: everything happens in the start-up (bootstrap/startup.hpp).

#include "bootstrap/startup.hpp"

int main(int argc, char** argv) { return quillora::run(argc, argv); }
