// The report's fonts, the files themselves in the program: a report draws
// the same on every machine, with no font looked up when it is drawn. Alone
// in its file: the assembler changes sections behind the compiler's back.
// TOTEM_FONT_DIR is the folder the build found the files in (a string);
// TOTEM_FONT_HASH, their digest, so that a compiler cache sees a new file.
#if !defined(TOTEM_FONT_DIR) || !defined(TOTEM_FONT_HASH)
#error "TOTEM_FONT_DIR and TOTEM_FONT_HASH come from report/CMakeLists.txt"
#endif
static_assert(sizeof(TOTEM_FONT_HASH) == 65, "a SHA-256 in hex");

#ifdef _WIN32
#define TOTEM_FONT_SECTION ".section .rdata,\"dr\"\n"
#define TOTEM_FONT_SYMBOL(name) ".globl " #name "\n"
#else
#define TOTEM_FONT_SECTION ".section .rodata\n"
#define TOTEM_FONT_SYMBOL(name) ".globl " #name "\n.hidden " #name "\n"
#endif

#define TOTEM_FONT(name, file)                         \
    TOTEM_FONT_SYMBOL(name)                            \
    TOTEM_FONT_SYMBOL(name##_end) ".balign 16\n" #name \
                                  ":\n"                \
                                  ".incbin \"" TOTEM_FONT_DIR "/" file "\"\n" #name "_end:\n"

asm(TOTEM_FONT_SECTION TOTEM_FONT(totem_font_sans, "DejaVuSans.ttf")
        TOTEM_FONT(totem_font_sans_bold, "DejaVuSans-Bold.ttf")
            TOTEM_FONT(totem_font_mono, "DejaVuSansMono.ttf") ".text\n");
