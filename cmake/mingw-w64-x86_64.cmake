# CMake toolchain file: cross-builds QORM for Windows x64 with Debian's
# mingw-w64 compilers (posix thread model).
#
# Libraries, headers, CMake packages and pkg-config files come only from the
# mingw-w64 sysroot and the dependency prefix made by
# scripts/windows/build-deps.sh, given as the cache or environment variable
# QORM_MINGW_DEPS:
#   prefix=$(scripts/windows/build-deps.sh | tail -n1)
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DQORM_MINGW_DEPS="$prefix"
# Executables and DLLs link the GCC runtime, libstdc++ and winpthread
# statically, so they import only system DLLs (plus the ones the project
# links on purpose). try_run, add_test and gtest_discover_tests run them
# under wine through scripts/windows/wine-run.sh.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QORM_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QORM_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QORM_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QORM_MINGW_TRIPLE}-windres)

# The dependency prefix: cache variable first, then the environment. try_compile
# projects re-read this file, so the value is forwarded to them too.
if(NOT QORM_MINGW_DEPS AND DEFINED ENV{QORM_MINGW_DEPS})
  set(QORM_MINGW_DEPS "$ENV{QORM_MINGW_DEPS}")
endif()
if(QORM_MINGW_DEPS)
  get_filename_component(QORM_MINGW_DEPS "${QORM_MINGW_DEPS}" ABSOLUTE)
  set(QORM_MINGW_DEPS "${QORM_MINGW_DEPS}" CACHE PATH
    "Prefix of the cross-built Windows dependencies (scripts/windows/build-deps.sh)" FORCE)
  set(ENV{QORM_MINGW_DEPS} "${QORM_MINGW_DEPS}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QORM_MINGW_DEPS)

# The prefix comes first so that its static libz.a wins over the sysroot's
# import library of zlib1.dll.
set(CMAKE_FIND_ROOT_PATH ${QORM_MINGW_DEPS} /usr/${QORM_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config (the host's) reads only the prefix's .pc files.
if(QORM_MINGW_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} "${QORM_MINGW_DEPS}/lib/pkgconfig")
else()
  set(ENV{PKG_CONFIG_LIBDIR} "/usr/${QORM_MINGW_TRIPLE}/lib/pkgconfig")
endif()
set(ENV{PKG_CONFIG_PATH} "")
unset(ENV{PKG_CONFIG_SYSROOT_DIR})
if(EXISTS /usr/bin/pkg-config)
  set(PKG_CONFIG_EXECUTABLE /usr/bin/pkg-config CACHE FILEPATH "The host's pkg-config")
endif()

# No libstdc++-6.dll, libgcc_s_seh-1.dll or libwinpthread-1.dll at run time.
# -static also makes a bare -lpthread (FindThreads) pick the static archive.
set(QORM_MINGW_STATIC_RUNTIME "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${QORM_MINGW_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${QORM_MINGW_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${QORM_MINGW_STATIC_RUNTIME}")

# Runs the cross-built programs under wine (private prefix, no pop-ups).
get_filename_component(QORM_WINE_RUN "${CMAKE_CURRENT_LIST_DIR}/../scripts/windows/wine-run.sh" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${QORM_WINE_RUN}")
