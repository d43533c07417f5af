# The WebGPU layer: hand-declared C API of the linked Dawn library, RAII
# handles, the device request, error routing and blocking helpers.
file(GLOB qorm_webgpu_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/webgpu/*.cpp)
add_library(qorm_webgpu STATIC ${qorm_webgpu_sources})
target_include_directories(qorm_webgpu PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qorm_webgpu PUBLIC dawn_webgpu qorm_log Threads::Threads)
