#pragma once
// What every part of video export shares about FFmpeg: its functions, loaded when a video is first
// exported; its failures as TError; its objects freed by their owners; its own reports kept quiet.
#include "Cerrors.h"

#include <QString>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
// Headers only, as for the libraries above.
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <memory>

// FFmpeg's libraries and the hundred-odd libraries they pull in would cost every start of the maker
// about 90 ms: they are loaded (dlopen, by the sonames of the headers built against) when a video
// is first exported, and kept for the life of the process. Every call into FFmpeg goes through
// these tables; the headers give the types only. Each function is named with its library, each
// library after those it needs.
#define TOVA_FFMPEG_FUNCTIONS(X)                                                                                       \
    X(avutil, av_log_set_callback)                                                                                     \
    X(avutil, av_strerror)                                                                                             \
    X(avutil, av_malloc)                                                                                               \
    X(avutil, av_free)                                                                                                 \
    X(avutil, av_freep)                                                                                                \
    X(avutil, av_strdup)                                                                                               \
    X(avutil, av_dict_set)                                                                                             \
    X(avutil, av_dict_set_int)                                                                                         \
    X(avutil, av_dict_free)                                                                                            \
    X(avutil, av_frame_alloc)                                                                                          \
    X(avutil, av_frame_free)                                                                                           \
    X(avutil, av_frame_get_buffer)                                                                                     \
    X(avutil, av_frame_is_writable)                                                                                    \
    X(avutil, av_frame_make_writable)                                                                                  \
    X(avutil, av_frame_copy)                                                                                           \
    X(avutil, av_frame_unref)                                                                                          \
    X(avutil, av_buffer_pool_init)                                                                                     \
    X(avutil, av_buffer_pool_get)                                                                                      \
    X(avutil, av_buffer_pool_uninit)                                                                                   \
    X(avutil, av_channel_layout_copy)                                                                                  \
    X(avutil, av_channel_layout_default)                                                                               \
    X(swresample, swr_alloc_set_opts2)                                                                                 \
    X(swresample, swr_init)                                                                                            \
    X(swresample, swr_convert)                                                                                         \
    X(swresample, swr_free)                                                                                            \
    X(swscale, sws_getContext)                                                                                         \
    X(swscale, sws_getCoefficients)                                                                                    \
    X(swscale, sws_setColorspaceDetails)                                                                               \
    X(swscale, sws_scale)                                                                                              \
    X(swscale, sws_freeContext)                                                                                        \
    X(avcodec, avcodec_find_encoder)                                                                                   \
    X(avcodec, avcodec_find_encoder_by_name)                                                                           \
    X(avcodec, avcodec_alloc_context3)                                                                                 \
    X(avcodec, avcodec_free_context)                                                                                   \
    X(avcodec, avcodec_open2)                                                                                          \
    X(avcodec, avcodec_parameters_from_context)                                                                        \
    X(avcodec, avcodec_send_frame)                                                                                     \
    X(avcodec, avcodec_receive_packet)                                                                                 \
    X(avcodec, av_packet_alloc)                                                                                        \
    X(avcodec, av_packet_free)                                                                                         \
    X(avcodec, av_packet_rescale_ts)                                                                                   \
    X(avformat, avformat_alloc_output_context2)                                                                        \
    X(avformat, avformat_free_context)                                                                                 \
    X(avformat, avformat_new_stream)                                                                                   \
    X(avformat, avformat_write_header)                                                                                 \
    X(avformat, av_write_trailer)                                                                                      \
    X(avformat, av_interleaved_write_frame)                                                                            \
    X(avformat, avio_alloc_context)                                                                                    \
    X(avformat, avio_context_free)                                                                                     \
    X(avformat, avio_flush)

// libavfilter (a GIF's palette) and the thirty libraries it pulls in (speech synthesis, Vulkan,
// LAPACK...) only when a GIF is first exported.
#define TOVA_AVFILTER_FUNCTIONS(X)                                                                                     \
    X(avfilter, avfilter_graph_alloc)                                                                                  \
    X(avfilter, avfilter_graph_free)                                                                                   \
    X(avfilter, avfilter_get_by_name)                                                                                  \
    X(avfilter, avfilter_graph_create_filter)                                                                          \
    X(avfilter, avfilter_graph_parse_ptr)                                                                              \
    X(avfilter, avfilter_graph_config)                                                                                 \
    X(avfilter, avfilter_inout_alloc)                                                                                  \
    X(avfilter, avfilter_inout_free)                                                                                   \
    X(avfilter, av_buffersrc_add_frame_flags)                                                                          \
    X(avfilter, av_buffersink_get_frame)

#define TOVA_FFMPEG_MEMBER(library, function) decltype(&::function) function = nullptr;

namespace tova::video {

struct TFfmpeg {
    TOVA_FFMPEG_FUNCTIONS(TOVA_FFMPEG_MEMBER)
};

// FFmpeg's five libraries, loaded on the first call (from any thread), their reports sent to the
// logging category tova.video, quiet unless asked for. Raises TError naming the library that is
// missing or lacks a function, then and on every later call.
const TFfmpeg& ffmpeg();

struct TAvfilter {
    TOVA_AVFILTER_FUNCTIONS(TOVA_FFMPEG_MEMBER)
};

// libavfilter, loaded on the first call as ffmpeg() loads the others (which it loads first).
const TAvfilter& avfilter();

QString cannotWrite(const QString& file);
QString cannotEncode();

// Every call into FFmpeg that can fail goes through here, so no failure passes unseen.
int check(int code, const QString& message, const char* what);

struct CodecDeleter { void operator()(AVCodecContext* p) const { ffmpeg().avcodec_free_context(&p); } };
struct FrameDeleter { void operator()(AVFrame* p) const { ffmpeg().av_frame_free(&p); } };
struct PacketDeleter { void operator()(AVPacket* p) const { ffmpeg().av_packet_free(&p); } };
struct SwsDeleter { void operator()(SwsContext* p) const { ffmpeg().sws_freeContext(p); } };
struct SwrDeleter { void operator()(SwrContext* p) const { ffmpeg().swr_free(&p); } };
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;

} // namespace tova::video
