# Writes one C++ file that assembles the file IN into the program and defines
# `std::string_view quelvor::NAME()` returning its bytes.
if(NOT EXISTS "${IN}")
  message(FATAL_ERROR "embed_file: ${IN} does not exist")
endif()
file(WRITE "${OUT}" "// Generated at build time from ${IN}; do not edit.
#include <cstddef>
#include <string_view>
#include \"services/embed_asm.h\"

asm(QV_EMBED_SECTION
    \".globl qv_file_${NAME}_b\\n\" QV_EMBED_HIDDEN(\"qv_file_${NAME}_b\") \".globl qv_file_${NAME}_e\\n\" QV_EMBED_HIDDEN(\"qv_file_${NAME}_e\")
    \".balign 16\\nqv_file_${NAME}_b:\\n.incbin \\\"${IN}\\\"\\nqv_file_${NAME}_e:\\n.byte 0\\n\"
    QV_EMBED_END);
extern \"C\" const char qv_file_${NAME}_b[];
extern \"C\" const char qv_file_${NAME}_e[];

namespace quelvor {
std::string_view ${NAME}() {
    return {qv_file_${NAME}_b, static_cast<std::size_t>(qv_file_${NAME}_e - qv_file_${NAME}_b)};
}
}  // namespace quelvor
")
