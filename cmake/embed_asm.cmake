# The assembler prologue of the embedding generators (embed_data.cmake,
# embed_file.cmake): the section and symbol directives differ between ELF
# and COFF (Windows), so the generated file picks them by target.
set(QV_EMBED_ASM_PROLOGUE [=[
#if defined(_WIN32)
#define QV_EMBED_SECTION ".section .rdata,\"dr\"\n"
#define QV_EMBED_HIDDEN(sym) ""
#define QV_EMBED_END ".text\n"
#else
#define QV_EMBED_SECTION ".section .rodata\n"
#define QV_EMBED_HIDDEN(sym) ".hidden " sym "\n"
#define QV_EMBED_END ".previous\n"
#endif
]=])
