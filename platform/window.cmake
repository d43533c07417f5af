# The application frame: GLFW window with a WebGPU surface, Dear ImGui 1.86
# (Debian's libimgui-dev, which ships the GLFW platform backend compiled into
# libimgui.a), our own ImGui renderer on the WebGPU layer, GTK 3 native file
# dialogs, fonts and PNG decoding (stb_image from libstb). Also the embedded
# application assets (the logo).
pkg_check_modules(QORM_GLFW REQUIRED IMPORTED_TARGET glfw3)
pkg_check_modules(QORM_IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(QORM_GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)

qorm_embed_files(TARGET qorm_app_assets NAMESPACE qorm::assets HEADER qorm_assets.h
  FILES ${CMAKE_SOURCE_DIR}/assets/logo.png)

file(GLOB qorm_window_sources CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/window*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/imgui_renderer*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/dialogs*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/fonts*.cpp)
add_library(qorm_window STATIC ${qorm_window_sources})
target_include_directories(qorm_window PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qorm_window
  PUBLIC PkgConfig::QORM_IMGUI PkgConfig::QORM_GLFW qorm_log qorm_text
  PRIVATE PkgConfig::QORM_GTK3)
if(TARGET qorm_webgpu)
  target_link_libraries(qorm_window PUBLIC qorm_webgpu)
endif()
