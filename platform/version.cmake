# qorm_version: the program's version for every executable's --version: the
# number from project(qorm VERSION ...) and the short commit of the git
# checkout it was built from. The commit is looked up again at every build
# (a commit needs no new configure); its generated source changes only when
# the commit does.
set(QORM_BUILD_COMMIT_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/generated/build_commit.cpp)
set(QORM_BUILD_COMMIT_COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
    -DOUTPUT=${QORM_BUILD_COMMIT_SOURCE} -P ${CMAKE_SOURCE_DIR}/cmake/BuildCommit.cmake)
execute_process(COMMAND ${QORM_BUILD_COMMIT_COMMAND} COMMAND_ERROR_IS_FATAL ANY)
add_custom_target(qorm_build_commit
  COMMAND ${QORM_BUILD_COMMIT_COMMAND}
  BYPRODUCTS ${QORM_BUILD_COMMIT_SOURCE}
  VERBATIM)
add_library(qorm_version STATIC ${CMAKE_CURRENT_SOURCE_DIR}/version.cpp ${QORM_BUILD_COMMIT_SOURCE})
add_dependencies(qorm_version qorm_build_commit)
target_include_directories(qorm_version PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_definitions(qorm_version PRIVATE QORM_VERSION_NUMBER="${PROJECT_VERSION}")
