# Writes OUTPUT, a C++ source defining qorm::build_commit(): the short commit
# of SOURCE_DIR's git checkout, or "" when SOURCE_DIR is not the top of a
# checkout (an unpacked source archive, even one inside another repository)
# or git is missing. Run by cmake -P at configure time and at every build;
# OUTPUT is rewritten only when its text changes, so an unchanged commit
# rebuilds nothing.
#   cmake -DSOURCE_DIR=<dir> -DOUTPUT=<file.cpp> -P BuildCommit.cmake
set(commit "")
find_program(QORM_GIT git)
if(QORM_GIT)
  execute_process(COMMAND ${QORM_GIT} -C ${SOURCE_DIR} rev-parse --show-toplevel
                  OUTPUT_VARIABLE top RESULT_VARIABLE rc
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
    if(top STREQUAL source)
      execute_process(COMMAND ${QORM_GIT} -C ${SOURCE_DIR} rev-parse --short=7 HEAD
                      OUTPUT_VARIABLE head RESULT_VARIABLE rc
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(rc EQUAL 0 AND head MATCHES "^[0-9a-f]+$")
        set(commit ${head})
      endif()
    endif()
  endif()
endif()

set(text "// Written by cmake/BuildCommit.cmake at build time; do not edit.
#include \"platform/version.h\"

namespace qorm {

std::string_view build_commit() { return \"${commit}\"; }

}  // namespace qorm
")
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
