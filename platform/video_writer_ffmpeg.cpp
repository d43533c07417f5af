// MP4 through FFmpeg: one output context, one x264 encoder, one RGBA ->
// yuv420p converter and one reusable frame, all owned by State and released
// in its destructor whatever step failed.
#include <cassert>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "platform/path_text.h"
#include "platform/video_writer.h"

namespace qorm::platform {

namespace {

// Encodes RGBA pictures into an H.264 MP4. create sets up the muxer, encoder, frame and converter
// in State, then opens the file and writes the header. add_frame converts a picture into the one
// reusable frame and passes it to State::encode, which feeds the encoder and muxes the packets
// that come out. finish sends the end marker down the same path, then writes the trailer and
// closes the file, so it comes last and no frame may follow it. FFmpeg's status codes become
// readable error texts on the way out.
std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

// The pointers start null and the release functions accept null, so create can return early at any
// step and leave the clean-up to the destructor.
struct VideoWriter::State {
  VideoSettings settings;
  std::string file_text;  // the file's name, UTF-8, for errors
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;  // owned by `format`
  SwsContext* converter = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  std::uint64_t frames = 0;

  ~State() {
    // avformat_free_context does not close the file handle, so that happens first, while format
    // still exists. After finish has closed it, pb is null and this is skipped.
    if (format != nullptr && format->pb != nullptr) avio_closep(&format->pb);
    avformat_free_context(format);
    avcodec_free_context(&codec);
    sws_freeContext(converter);
    av_frame_free(&frame);
    av_packet_free(&packet);
  }

  // Sends `input` (nullptr: the end) and writes every packet the encoder
  // has ready.
  Expected<std::monostate, std::string> encode(const AVFrame* input) {
    // A null frame switches the encoder to draining; it accepts no further frames after that.
    int status = avcodec_send_frame(codec, input);
    if (status < 0) return unexpected("encoding failed: " + av_error_text(status));
    for (;;) {
      status = avcodec_receive_packet(codec, packet);
      // Both are normal ends of the loop: EAGAIN means the encoder wants more input before its
      // next packet, as happens while look-ahead fills, and EOF means it is fully drained.
      if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return std::monostate{};
      if (status < 0) return unexpected("encoding failed: " + av_error_text(status));
      // Every frame lasts one tick; without a duration the MP4's edit list
      // would end at the last frame's start and players drop that frame.
      if (packet->duration == 0) packet->duration = 1;
      // The encoder counts in ticks of 1 / fps, while the muxer may have picked another time base
      // when the header was written. At 30 fps and a stream time base of 1/15360, tick 3 becomes
      // 1536.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      status = av_interleaved_write_frame(format, packet);  // takes the packet's data
      if (status < 0) return unexpected("cannot write \"" + file_text + "\": " + av_error_text(status));
    }
  }
};

// Asked of the linked library at run time, because FFmpeg can be built without libx264.
bool video_export_available() { return avcodec_find_encoder_by_name("libx264") != nullptr; }

Expected<VideoWriter, std::string> VideoWriter::create(const std::filesystem::path& file,
                                                       const VideoSettings& settings) {
  if (settings.width == 0 || settings.height == 0 || settings.width % 2 != 0 || settings.height % 2 != 0)
    return unexpected("MP4 needs an even width and height (got " + std::to_string(settings.width) + "x" +
                      std::to_string(settings.height) + ")");
  if (settings.fps < 1 || settings.fps > 1000)
    return unexpected("the frame rate must be 1 to 1000 (got " + std::to_string(settings.fps) + ")");
  // x264 and the muxer tell the terminal about every file at the info
  // level; their errors still come through.
  static std::once_flag quiet;
  // FFmpeg's log level is global to the process, so this also affects its other users there.
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });

  auto state = std::make_unique<State>();
  state->settings = settings;
  state->file_text = path_to_utf8(file);
  const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
  if (encoder == nullptr) return unexpected(std::string("the H.264 encoder (libx264) is not available"));
  int status = avformat_alloc_output_context2(&state->format, nullptr, "mp4", state->file_text.c_str());
  if (status < 0 || state->format == nullptr) return unexpected("encoding failed: " + av_error_text(status));
  state->stream = avformat_new_stream(state->format, nullptr);
  state->codec = avcodec_alloc_context3(encoder);
  state->frame = av_frame_alloc();
  state->packet = av_packet_alloc();
  if (state->stream == nullptr || state->codec == nullptr || state->frame == nullptr || state->packet == nullptr)
    return unexpected(std::string("encoding failed: out of memory"));

  AVCodecContext* codec = state->codec;
  codec->width = int(settings.width);
  codec->height = int(settings.height);
  // One tick is one frame, so a frame's timestamp is simply its index.
  codec->time_base = AVRational{1, int(settings.fps)};
  codec->framerate = AVRational{int(settings.fps), 1};
  codec->pix_fmt = AV_PIX_FMT_YUV420P;
  // At most two seconds between keyframes, 60 frames at 30 fps, which bounds how much a player
  // must decode to seek.
  codec->gop_size = int(settings.fps) * 2;
  codec->color_range = AVCOL_RANGE_MPEG;
  codec->colorspace = AVCOL_SPC_BT709;
  codec->color_primaries = AVCOL_PRI_BT709;
  codec->color_trc = AVCOL_TRC_BT709;
  // MP4 keeps the codec's parameter sets in the file header instead of repeating them in the
  // stream; the encoder must know this before it is opened.
  if (state->format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(codec->priv_data, "preset", "medium", 0);
  av_opt_set(codec->priv_data, "crf", std::to_string(settings.crf).c_str(), 0);
  status = avcodec_open2(codec, encoder, nullptr);
  if (status < 0) return unexpected("encoding failed: " + av_error_text(status));
  // Must follow avcodec_open2, which produces the header data copied here.
  status = avcodec_parameters_from_context(state->stream->codecpar, codec);
  if (status < 0) return unexpected("encoding failed: " + av_error_text(status));
  state->stream->time_base = codec->time_base;

  state->frame->format = AV_PIX_FMT_YUV420P;
  state->frame->width = codec->width;
  state->frame->height = codec->height;
  // The format and size set above determine the planes this allocates.
  status = av_frame_get_buffer(state->frame, 0);
  if (status < 0) return unexpected("encoding failed: " + av_error_text(status));
  state->converter = sws_getContext(codec->width, codec->height, AV_PIX_FMT_RGBA, codec->width, codec->height,
                                    AV_PIX_FMT_YUV420P, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  if (state->converter == nullptr) return unexpected(std::string("encoding failed: no RGBA to YUV converter"));
  // Full-range sRGB in, BT.709 limited range out, as the stream says.
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  // The 1 and the 0 after the tables mark full-range input and limited-range output. Brightness 0
  // and contrast and saturation 1 << 16, which is 1.0 in 16.16 fixed point, leave the picture
  // unadjusted.
  sws_setColorspaceDetails(state->converter, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);

  // Opening truncates an existing file. Coming after the encoder and converter setup, it leaves
  // that file untouched when one of those steps fails.
  status = avio_open(&state->format->pb, state->file_text.c_str(), AVIO_FLAG_WRITE);
  if (status < 0) return unexpected("cannot write \"" + state->file_text + "\": " + av_error_text(status));
  AVDictionary* options = nullptr;
  av_dict_set(&options, "movflags", "+faststart", 0);
  status = avformat_write_header(state->format, &options);
  // The muxer leaves options it did not use in the dictionary, so it is freed before the status is
  // checked, on success and failure alike.
  av_dict_free(&options);
  if (status < 0) return unexpected("cannot write \"" + state->file_text + "\": " + av_error_text(status));
  return VideoWriter(std::move(state));
}

Expected<std::monostate, std::string> VideoWriter::add_frame(std::span<const std::uint8_t> rgba) {
  State& s = *state_;
  assert(rgba.size() == std::size_t(s.settings.width) * s.settings.height * 4 && "one whole RGBA frame");
  // The encoder may still hold a reference to the last picture's buffers. This gives the frame
  // buffers of its own in that case, so that the conversion below does not overwrite a picture
  // waiting to be encoded.
  int status = av_frame_make_writable(s.frame);
  if (status < 0) return unexpected("encoding failed: " + av_error_text(status));
  const std::uint8_t* planes[1] = {rgba.data()};
  const int strides[1] = {int(s.settings.width * 4)};
  sws_scale(s.converter, planes, strides, 0, int(s.settings.height), s.frame->data, s.frame->linesize);
  s.frame->pts = std::int64_t(s.frames);
  auto sent = s.encode(s.frame);
  if (!sent) return sent;
  // Counted only after encode succeeds, so the first frame has timestamp 0 and the next ones
  // follow without gaps.
  ++s.frames;
  return std::monostate{};
}

Expected<std::monostate, std::string> VideoWriter::finish() {
  State& s = *state_;
  // Frames held for look-ahead must reach the muxer before the trailer, whose index covers them.
  auto drained = s.encode(nullptr);
  if (!drained) return drained;
  int status = av_write_trailer(s.format);
  if (status < 0) return unexpected("cannot write \"" + s.file_text + "\": " + av_error_text(status));
  // Closing here lets a failed final flush be reported, which the destructor could not do.
  status = avio_closep(&s.format->pb);
  if (status < 0) return unexpected("cannot write \"" + s.file_text + "\": " + av_error_text(status));
  return std::monostate{};
}

std::uint64_t VideoWriter::frames() const { return state_->frames; }

VideoWriter::VideoWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
VideoWriter::VideoWriter(VideoWriter&&) noexcept = default;
VideoWriter& VideoWriter::operator=(VideoWriter&&) noexcept = default;
// Defined where State is complete, as unique_ptr needs that to delete it.
VideoWriter::~VideoWriter() = default;

}  // namespace qorm::platform
