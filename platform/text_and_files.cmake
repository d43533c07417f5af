# The platform pieces under the scene readers: logging, UTF-8 and the
# system's error texts, whole files replaced safely. Written against this
# file's own folder so the fuzzers' separate build can include it alone.
get_filename_component(qorm_platform_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

add_library(qorm_log STATIC ${CMAKE_CURRENT_LIST_DIR}/log.cpp)
target_include_directories(qorm_log PUBLIC ${qorm_platform_root})
target_link_libraries(qorm_log PUBLIC spdlog::spdlog fmt::fmt)

# UTF-8 decoding and white space, paths as UTF-8 text and the system's
# error texts, for every layer above.
set(qorm_text_dir ${CMAKE_CURRENT_LIST_DIR})
qorm_platform_sources(qorm_text_sources ${qorm_text_dir}/utf8_text.cpp ${qorm_text_dir}/os_error.cpp
                      ${qorm_text_dir}/path_text_posix.cpp ${qorm_text_dir}/path_text_windows.cpp
                      ${qorm_text_dir}/windows_text_windows.cpp)
add_library(qorm_text STATIC ${qorm_text_sources})
target_include_directories(qorm_text PUBLIC ${qorm_platform_root})

# Whole files replaced safely and the program's own folders.
qorm_platform_sources(qorm_files_sources ${qorm_text_dir}/files.cpp ${qorm_text_dir}/files_posix.cpp
                      ${qorm_text_dir}/files_windows.cpp)
add_library(qorm_files STATIC ${qorm_files_sources})
target_include_directories(qorm_files PUBLIC ${qorm_platform_root})
target_link_libraries(qorm_files PUBLIC qorm_text)
