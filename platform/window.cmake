# The application frame: GLFW window with a WebGPU surface, Dear ImGui 1.86
# (with its GLFW platform backend compiled into libimgui.a), our own ImGui
# renderer on the WebGPU layer, native file dialogs (GTK 3 on Linux, the
# shell's on Windows), fonts and PNG decoding (stb_image from libstb). Also
# the embedded application assets (the logo).
pkg_check_modules(QORM_GLFW REQUIRED IMPORTED_TARGET glfw3)
pkg_check_modules(QORM_IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(QORM_STB REQUIRED IMPORTED_TARGET stb)
if(NOT WIN32)
  pkg_check_modules(QORM_GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
endif()

qorm_embed_files(TARGET qorm_app_assets NAMESPACE qorm::assets HEADER qorm_assets.h
  FILES ${CMAKE_SOURCE_DIR}/assets/logo.png)

file(GLOB qorm_window_sources CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/window*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/imgui_renderer*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/dialogs*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/fonts*.cpp)
qorm_platform_sources(qorm_window_sources ${qorm_window_sources})
add_library(qorm_window STATIC ${qorm_window_sources})
target_include_directories(qorm_window PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qorm_window
  PUBLIC PkgConfig::QORM_IMGUI PkgConfig::QORM_GLFW qorm_log qorm_text
  PRIVATE PkgConfig::QORM_STB)
# The GLFW backend's header: in imgui/backends/ (Debian) or beside imgui.h.
foreach(dir ${QORM_IMGUI_INCLUDE_DIRS})
  if(EXISTS ${dir}/backends/imgui_impl_glfw.h)
    target_include_directories(qorm_window PRIVATE ${dir}/backends)
  endif()
endforeach()
if(WIN32)
  target_link_libraries(qorm_window PRIVATE ole32 uuid shell32)
else()
  find_package(X11 REQUIRED)
  target_link_libraries(qorm_window PRIVATE PkgConfig::QORM_GTK3 X11::X11)
endif()
if(TARGET qorm_webgpu)
  target_link_libraries(qorm_window PUBLIC qorm_webgpu)
endif()
