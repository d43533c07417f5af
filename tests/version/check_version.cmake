# Runs PROGRAM --version; fails unless it exits 0, writes nothing to standard
# error and writes exactly "NAME VERSION (COMMIT)\n", COMMIT being the short
# HEAD of SOURCE_DIR when SOURCE_DIR is the top of a git checkout, otherwise
# "NAME VERSION\n".
#   cmake -DPROGRAM=... -DNAME=... -DVERSION=... -DSOURCE_DIR=... -P check_version.cmake
set(expected "${NAME} ${VERSION}")
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --show-toplevel
                  OUTPUT_VARIABLE top RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
    if(top STREQUAL source)
      execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --short=7 HEAD
                      OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
      string(APPEND expected " (${head})")
    endif()
  endif()
endif()
string(APPEND expected "\n")

execute_process(COMMAND ${PROGRAM} --version
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "${NAME} --version: exit status ${status}, expected 0 (stderr: ${err})")
endif()
if(NOT err STREQUAL "")
  message(FATAL_ERROR "${NAME} --version wrote to standard error: ${err}")
endif()
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "${NAME} --version wrote \"${out}\", expected \"${expected}\"")
endif()
