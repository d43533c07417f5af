# Outside programs: argument lists, captured output, no shell; and the
# start-up every executable shares (its own arguments and streams).
set(qorm_process_dir ${CMAKE_CURRENT_LIST_DIR})
qorm_platform_sources(qorm_process_sources
  ${qorm_process_dir}/process.cpp ${qorm_process_dir}/process_posix.cpp ${qorm_process_dir}/process_windows.cpp
  ${qorm_process_dir}/program_start.cpp ${qorm_process_dir}/program_start_posix.cpp
  ${qorm_process_dir}/program_start_windows.cpp)
add_library(qorm_process STATIC ${qorm_process_sources})
target_include_directories(qorm_process PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qorm_process PUBLIC qorm_text)
