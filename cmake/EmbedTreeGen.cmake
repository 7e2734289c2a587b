# Script mode: writes OUT, a C++ table of every entry below DIR.
set(entries "")
if(EXISTS "${DIR}")
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${DIR}" "${DIR}/*")
  list(SORT entries)
endif()

set(data "")
set(table "")
set(i 0)
foreach(rel IN LISTS entries)
  if(IS_DIRECTORY "${DIR}/${rel}")
    string(APPEND table "  {\"${rel}\", true, {}},\n")
  else()
    file(READ "${DIR}/${rel}" hex HEX)
    string(LENGTH "${hex}" hexlen)
    math(EXPR size "${hexlen} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
    string(APPEND data "constexpr char d${i}[] = {${bytes} 0};\n")
    string(APPEND table "  {\"${rel}\", false, std::string_view(d${i}, ${size})},\n")
  endif()
  math(EXPR i "${i} + 1")
endforeach()

file(WRITE "${OUT}.tmp"
"// Generated from ${DIR}; do not edit.\n"
"#include \"base/embedded.h\"\n\n"
"namespace tovi::embedded {\nnamespace {\n${data}\n"
"constexpr entry kEntries[] = {\n${table}  {{}, false, {}},\n};\n}  // namespace\n\n"
"constinit const std::span<const entry> ${SYMBOL}(kEntries, sizeof kEntries / sizeof kEntries[0] - 1);\n\n"
"}  // namespace tovi::embedded\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
