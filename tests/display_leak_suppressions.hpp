#pragma once
// What LeakSanitizer passes over in every test program that opens a display (see
// display_leak_suppressions.cpp); a program with more to pass over adds its own lines to it.
#define QUILLORA_DISPLAY_LEAK_SUPPRESSIONS "leak:libdbus-1.so\nleak:libfontconfig.so\nleak:g_malloc$\n"
