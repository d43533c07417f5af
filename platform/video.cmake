# MP4 video files through FFmpeg's libraries (platform/video_writer.h): the
# system's on Linux, and in the Windows cross-build the static ones of
# scripts/windows/build-video-deps.sh, whose prefix is the cache or
# environment variable QORM_MINGW_VIDEO_DEPS. A build without them keeps the
# same library, which then reports that MP4 export is unavailable; check
# with if(TARGET PkgConfig::qorm_ffmpeg) for code that needs FFmpeg itself.
option(QORM_VIDEO_EXPORT "MP4 export through FFmpeg's libraries (libavformat, libavcodec, libswscale)" ON)
set(qorm_video_dir ${CMAKE_CURRENT_LIST_DIR})
if(WIN32 AND CMAKE_CROSSCOMPILING)
  if(NOT QORM_MINGW_VIDEO_DEPS AND DEFINED ENV{QORM_MINGW_VIDEO_DEPS})
    set(QORM_MINGW_VIDEO_DEPS "$ENV{QORM_MINGW_VIDEO_DEPS}")
  endif()
  set(QORM_MINGW_VIDEO_DEPS "${QORM_MINGW_VIDEO_DEPS}" CACHE PATH
      "Prefix of the cross-built Windows FFmpeg and x264 (scripts/windows/build-video-deps.sh)")
endif()
if(QORM_VIDEO_EXPORT)
  if(QORM_MINGW_VIDEO_DEPS)
    # Their pkg-config files come before the other prefix's (the toolchain
    # file's PKG_CONFIG_LIBDIR) and list every static library a link needs;
    # as a find root, the prefix's lib folder is where those are looked up.
    set(ENV{PKG_CONFIG_LIBDIR} "${QORM_MINGW_VIDEO_DEPS}/lib/pkgconfig:$ENV{PKG_CONFIG_LIBDIR}")
    list(APPEND CMAKE_FIND_ROOT_PATH ${QORM_MINGW_VIDEO_DEPS})
  endif()
  pkg_check_modules(qorm_ffmpeg IMPORTED_TARGET GLOBAL libavformat libavcodec libswscale libavutil)
  if(NOT qorm_ffmpeg_FOUND)
    if(QORM_MINGW_VIDEO_DEPS)
      message(FATAL_ERROR "No FFmpeg in QORM_MINGW_VIDEO_DEPS (${QORM_MINGW_VIDEO_DEPS})")
    endif()
    message(WARNING "FFmpeg's development libraries were not found: building without MP4 export")
  endif()
endif()
if(TARGET PkgConfig::qorm_ffmpeg)
  add_library(qorm_video STATIC ${qorm_video_dir}/video_writer_ffmpeg.cpp)
  target_link_libraries(qorm_video PRIVATE PkgConfig::qorm_ffmpeg)
else()
  add_library(qorm_video STATIC ${qorm_video_dir}/video_writer_none.cpp)
endif()
target_include_directories(qorm_video PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qorm_video PUBLIC qorm_text)
