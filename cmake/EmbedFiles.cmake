# qorm_embed_files(TARGET target NAMESPACE ns FILES a.wgsl b.png ...)
# Generates a source that holds each file as a byte array, and a header
# declaring `std::span<const unsigned char> ns::<stem>_<ext>()` for each, so
# shader templates and images live as files but ship inside the binary.
set(QORM_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake)
function(qorm_embed_files)
  cmake_parse_arguments(E "" "TARGET;NAMESPACE;HEADER" "FILES" ${ARGN})
  set(gen_dir ${CMAKE_CURRENT_BINARY_DIR}/embedded_${E_TARGET})
  set(header ${gen_dir}/${E_HEADER})
  set(decls "")
  set(sources "")
  foreach(f ${E_FILES})
    get_filename_component(abs ${f} ABSOLUTE)
    get_filename_component(name ${f} NAME)
    string(MAKE_C_IDENTIFIER ${name} ident)
    set(out ${gen_dir}/${ident}.cpp)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DIN=${abs} -DOUT=${out} -DNS=${E_NAMESPACE} -DIDENT=${ident}
              -P ${QORM_EMBED_SCRIPT}
      DEPENDS ${abs} ${QORM_EMBED_SCRIPT})
    list(APPEND sources ${out})
    string(APPEND decls "std::span<const unsigned char> ${ident}();  // contents of ${name}\n")
  endforeach()
  file(WRITE ${header}.tmp "// Generated: files embedded at build time.\n#pragma once\n#include <span>\n#include <string_view>\nnamespace ${E_NAMESPACE} {\n${decls}\n// The same bytes as text.\ninline std::string_view as_text(std::span<const unsigned char> b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }\n}\n")
  file(COPY_FILE ${header}.tmp ${header} ONLY_IF_DIFFERENT)
  # A translation unit of the header itself keeps the library valid when empty.
  file(CONFIGURE OUTPUT ${gen_dir}/${E_TARGET}_index.cpp CONTENT "#include \"${E_HEADER}\"\n")
  add_library(${E_TARGET} STATIC ${gen_dir}/${E_TARGET}_index.cpp ${sources})
  target_include_directories(${E_TARGET} PUBLIC ${gen_dir})
endfunction()
