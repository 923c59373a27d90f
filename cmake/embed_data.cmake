# Writes one C++ file that assembles every file under DATA_DIR into the
# program, with a sorted lookup table by path relative to DATA_DIR.
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${DATA_DIR}" "${DATA_DIR}/*")
list(FILTER files EXCLUDE REGEX "(^|/)\\.")
list(FILTER files EXCLUDE REGEX "README")
list(SORT files)
set(asm "")
set(decl "")
set(table "")
set(i 0)
foreach(f IN LISTS files)
  string(APPEND asm "  \".globl qv_embed_${i}_b\\n\" QV_EMBED_HIDDEN(\"qv_embed_${i}_b\") \".globl qv_embed_${i}_e\\n\" QV_EMBED_HIDDEN(\"qv_embed_${i}_e\")\n  \".balign 16\\nqv_embed_${i}_b:\\n.incbin \\\"${DATA_DIR}/${f}\\\"\\nqv_embed_${i}_e:\\n.byte 0\\n\"\n")
  string(APPEND decl "extern \"C\" const char qv_embed_${i}_b[];\nextern \"C\" const char qv_embed_${i}_e[];\n")
  string(APPEND table "    {\"${f}\", qv_embed_${i}_b, qv_embed_${i}_e},\n")
  math(EXPR i "${i} + 1")
endforeach()
if(i EQUAL 0)
  set(table "    {\"\", nullptr, nullptr},\n")
endif()
file(WRITE "${OUT}" "// Generated at build time from the data folder; do not edit.
#include \"services/embedded.h\"
#include <algorithm>
#include <iterator>
#include \"services/embed_asm.h\"

asm(QV_EMBED_SECTION
${asm}  QV_EMBED_END);
${decl}
namespace quelvor {
namespace {
struct EmbeddedEntry { const char* path; const char* begin; const char* end; };
constexpr EmbeddedEntry k_entries[] = {
${table}};
}  // namespace

std::optional<std::string_view> embedded_file(std::string_view path) {
    auto it = std::lower_bound(std::begin(k_entries), std::end(k_entries), path,
        [](const EmbeddedEntry& e, std::string_view p) { return std::string_view(e.path) < p; });
    if (it == std::end(k_entries) || it->begin == nullptr || std::string_view(it->path) != path) return std::nullopt;
    return std::string_view(it->begin, static_cast<std::size_t>(it->end - it->begin));
}

std::vector<std::string_view> embedded_files(std::string_view prefix) {
    std::vector<std::string_view> out;
    for (const auto& e : k_entries)
        if (e.begin != nullptr && std::string_view(e.path).starts_with(prefix)) out.emplace_back(e.path);
    return out;
}
}  // namespace quelvor
")
