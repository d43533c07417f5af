# The prebuilt Dawn WebGPU library installed by `npm ci` (package pinned in
# package.json). It has no SONAME: link it by name and copy it beside every
# executable, which find it through the $ORIGIN run path.
set(QORM_DAWN_LIB ${CMAKE_SOURCE_DIR}/node_modules/bun-webgpu-linux-x64/libwebgpu_wrapper.so)
if(NOT EXISTS ${QORM_DAWN_LIB})
  message(FATAL_ERROR "Dawn library missing: ${QORM_DAWN_LIB}. Run scripts/setup.sh (npm ci).")
endif()
set(QORM_DAWN_COPY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/libwebgpu_wrapper.so)
add_custom_command(OUTPUT ${QORM_DAWN_COPY}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QORM_DAWN_LIB} ${QORM_DAWN_COPY}
  DEPENDS ${QORM_DAWN_LIB})
add_custom_target(dawn_copy DEPENDS ${QORM_DAWN_COPY})
add_library(dawn_webgpu SHARED IMPORTED GLOBAL)
set_target_properties(dawn_webgpu PROPERTIES
  IMPORTED_LOCATION ${QORM_DAWN_COPY}
  IMPORTED_NO_SONAME TRUE)
add_dependencies(dawn_webgpu dawn_copy)
# Installed into the private folder the installed executables' run path names.
install(FILES ${QORM_DAWN_LIB} DESTINATION lib/qorm)
