// The engine's default TrueType font, built into the program so that text works before (and
// without) any file access. The build copies the font from the system's font package and
// names the copy in GREVEL_DEFAULT_FONT_FILE.
#include <string_view>

#include "grevel/render/font.h"

#ifndef GREVEL_DEFAULT_FONT_FILE
#error "the build names the default font file in GREVEL_DEFAULT_FONT_FILE"
#endif

#ifdef _WIN32
// PE objects know neither .rodata nor .previous: the read-only data section, then back to code.
#define GREVEL_FONT_SECTION ".section .rdata,\"dr\"\n"
#define GREVEL_FONT_SECTION_END ".text\n"
#else
#define GREVEL_FONT_SECTION ".section .rodata\n"
#define GREVEL_FONT_SECTION_END ".previous\n"
#endif

asm(GREVEL_FONT_SECTION
    ".balign 16\n"
    "grevel_default_font_begin:\n"
    ".incbin \"" GREVEL_DEFAULT_FONT_FILE
    "\"\n"
    "grevel_default_font_end:\n" GREVEL_FONT_SECTION_END);

extern "C" const char grevel_default_font_begin[];
extern "C" const char grevel_default_font_end[];

namespace grevel::render {

std::string_view DefaultFontData() {
  return std::string_view(grevel_default_font_begin,
                          static_cast<size_t>(grevel_default_font_end - grevel_default_font_begin));
}

}  // namespace grevel::render
