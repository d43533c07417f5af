# MP4 video files through FFmpeg's libraries (platform/video_writer.h). A
# build without them (the Windows cross-build has no FFmpeg) keeps the same
# library, which then reports that MP4 export is unavailable; check with
# if(TARGET PkgConfig::qorm_ffmpeg) for code that needs FFmpeg itself.
if(WIN32)
  set(qorm_video_default OFF)
else()
  set(qorm_video_default ON)
endif()
option(QORM_VIDEO_EXPORT "MP4 export through FFmpeg's libraries (libavformat, libavcodec, libswscale)"
       ${qorm_video_default})
set(qorm_video_dir ${CMAKE_CURRENT_LIST_DIR})
if(QORM_VIDEO_EXPORT)
  pkg_check_modules(qorm_ffmpeg IMPORTED_TARGET GLOBAL libavformat libavcodec libswscale libavutil)
  if(NOT qorm_ffmpeg_FOUND)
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
