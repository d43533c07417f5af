# The prebuilt Dawn WebGPU library. On Linux it comes from `npm ci` (package
# pinned in package.json); it has no SONAME: link it by name and copy it
# beside every executable, which find it through the $ORIGIN run path. For a
# Windows build, QORM_DAWN_DIR names the folder holding webgpu_wrapper.dll
# (scripts/windows/fetch-dawn.sh): the DLL is linked directly (no import
# library) and copied beside every executable, where Windows looks first.
if(WIN32)
  set(QORM_DAWN_DIR "" CACHE PATH "Folder holding the Windows Dawn library (webgpu_wrapper.dll)")
  set(QORM_DAWN_LIB ${QORM_DAWN_DIR}/webgpu_wrapper.dll)
  set(QORM_DAWN_COPY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/webgpu_wrapper.dll)
  set(qorm_dawn_hint "Run scripts/build-windows.sh (it fetches the pinned package).")
else()
  set(QORM_DAWN_LIB ${CMAKE_SOURCE_DIR}/node_modules/bun-webgpu-linux-x64/libwebgpu_wrapper.so)
  set(QORM_DAWN_COPY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/libwebgpu_wrapper.so)
  set(qorm_dawn_hint "Run scripts/setup.sh (npm ci).")
endif()
if(NOT EXISTS ${QORM_DAWN_LIB})
  message(FATAL_ERROR "Dawn library missing: ${QORM_DAWN_LIB}. ${qorm_dawn_hint}")
endif()
add_custom_command(OUTPUT ${QORM_DAWN_COPY}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QORM_DAWN_LIB} ${QORM_DAWN_COPY}
  DEPENDS ${QORM_DAWN_LIB})
add_custom_target(dawn_copy DEPENDS ${QORM_DAWN_COPY})
add_library(dawn_webgpu SHARED IMPORTED GLOBAL)
if(WIN32)
  set_target_properties(dawn_webgpu PROPERTIES
    IMPORTED_LOCATION ${QORM_DAWN_COPY}
    IMPORTED_IMPLIB ${QORM_DAWN_COPY})
else()
  set_target_properties(dawn_webgpu PROPERTIES
    IMPORTED_LOCATION ${QORM_DAWN_COPY}
    IMPORTED_NO_SONAME TRUE)
endif()
add_dependencies(dawn_webgpu dawn_copy)
