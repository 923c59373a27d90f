#pragma once
// Assembler directives for files assembled into the program with .incbin:
// the read-only section and symbol visibility are spelled differently in
// ELF (Linux) and COFF (Windows), where every symbol stays inside its DLL
// unless exported by name.
#if defined(_WIN32)
#define QV_EMBED_SECTION ".section .rdata,\"dr\"\n"
#define QV_EMBED_HIDDEN(sym) ""
#define QV_EMBED_END ".text\n"
#else
#define QV_EMBED_SECTION ".section .rodata\n"
#define QV_EMBED_HIDDEN(sym) ".hidden " sym "\n"
#define QV_EMBED_END ".previous\n"
#endif
