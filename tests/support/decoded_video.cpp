// MP4 files decoded with libavformat, libavcodec and libswscale.
#include "decoded_video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "platform/path_text.h"

namespace qorm::test {

namespace {

std::vector<std::uint8_t> rgba_of(const AVFrame* frame) {
  std::vector<std::uint8_t> rgba(std::size_t(frame->width) * frame->height * 4);
  SwsContext* sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                   frame->height, AV_PIX_FMT_RGBA, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr,
                                   nullptr);
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(sws, bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
  std::uint8_t* planes[1] = {rgba.data()};
  const int strides[1] = {frame->width * 4};
  sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
  sws_freeContext(sws);
  return rgba;
}

}  // namespace

DecodedVideo decode_video(const std::filesystem::path& file) {
  DecodedVideo result;
  AVFormatContext* format = nullptr;
  // FFmpeg takes UTF-8 names on every system.
  if (avformat_open_input(&format, path_to_utf8(file).c_str(), nullptr, nullptr) < 0) {
    result.error = "cannot open";
    return result;
  }
  const AVCodec* decoder = nullptr;
  const int stream = avformat_find_stream_info(format, nullptr) < 0
                         ? -1
                         : av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  AVCodecContext* codec = stream < 0 ? nullptr : avcodec_alloc_context3(decoder);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  if (codec == nullptr || avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) < 0 ||
      avcodec_open2(codec, decoder, nullptr) < 0) {
    result.error = "no video stream";
  } else {
    auto drain = [&] {
      while (avcodec_receive_frame(codec, frame) == 0) {
        result.frames.push_back(rgba_of(frame));
        result.width = frame->width;
        result.height = frame->height;
      }
    };
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == stream && avcodec_send_packet(codec, packet) == 0) drain();
      av_packet_unref(packet);
    }
    avcodec_send_packet(codec, nullptr);
    drain();
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  avformat_close_input(&format);
  return result;
}

}  // namespace qorm::test
