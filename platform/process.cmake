# Outside programs: argument lists, captured output, no shell.
if(WIN32)
  set(qorm_process_platform process_windows.cpp)
else()
  set(qorm_process_platform process_posix.cpp)
endif()
add_library(qorm_process STATIC
  ${CMAKE_CURRENT_LIST_DIR}/process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/${qorm_process_platform})
target_include_directories(qorm_process PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qorm_process PUBLIC qorm_text)
