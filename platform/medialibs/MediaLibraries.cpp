/*
 * Defines mpv and FFmpeg functions under their own names as forwarders, so that callers written
 * against the usual headers reach libraries opened at run time. On its first call a forwarder gets
 * the real address from symbolOf and keeps it in a static of its own; later calls go straight
 * through. symbolOf gets the library from handleOf, which opens it if needed and keeps its handle
 * in one table under a mutex. load takes the same path without looking up a function, so the
 * opening can be paid for ahead of the first call. A library or function that cannot be found ends
 * the process, so callers need no check for it.
 */
#include "platform/medialibs/MediaLibraries.h"

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <mpv/client.h>
#include <mpv/render.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace jv::media {
namespace {

// The place of a name is the number of its Library value, which fileNameOf and handleOf use as an
// index, so the two orders must change together. The size is written out: with fewer names than 6
// the rest would be null, and dlopen takes a null name as the main program instead of failing.
constexpr std::array<const char*, 6> kFileNames = {JV_SONAME_MPV,      JV_SONAME_AVFILTER,
                                                   JV_SONAME_AVFORMAT, JV_SONAME_AVCODEC,
                                                   JV_SONAME_SWSCALE,  JV_SONAME_AVUTIL};

// The handles taken so far, by library.
struct Opened {
  // Guards handles, and is held while dlopen runs a library's initialisers. It is not recursive,
  // so nothing run from there may come back into handleOf on the same thread.
  std::mutex mutex;
  // Null means not held yet. An entry once set is never closed or cleared here, which is what
  // keeps the addresses stored in the forwarders valid.
  std::array<void*, kFileNames.size()> handles{};
};

// Built on first use, so a forwarder called while another source file sets up its globals finds
// the table ready. The language lets only one of several first calls build it.
Opened& opened() {
  static Opened all;
  return all;
}

// Does not return, so handleOf and symbolOf can go on after their checks without a null case of
// their own.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "cannot load the media libraries: %s\n", what);
  std::fflush(stderr);
  // Leaves without running exit handlers or static destructors. handleOf calls this with the mutex
  // held, so a destructor that needed a library not yet held would wait for that mutex forever.
  // _Exit need not write out buffered text either, hence the flush before it.
  std::_Exit(127);
}

// Returns the handle of the library, opening it on the first request. If libmpv is asked for
// first, its handle is stored and the loop then fills the entries of the FFmpeg libraries that
// came with it; a later request for libavutil ends at the early return, without calling the
// loader.
void* handleOf(Library library) {
  Opened& all = opened();
  // Taken before the entry is read: of two threads that need the same library first, the second
  // waits for the whole dlopen and then finds the handle. The cost is small, since a forwarder
  // comes here only for its first call.
  std::lock_guard<std::mutex> guard(all.mutex);
  // A reference into the table, so that the assignment below stores the handle. With a copy the
  // entry would stay null here, and each request would go to the loader again.
  void*& handle = all.handles[static_cast<size_t>(library)];
  if (handle != nullptr) return handle;
  // Global, as when the program was linked against it: what the library
  // opens in turn (decoders, audio and graphics drivers) finds it the same.
  // Functions bound on their first call, as the loader binds a program's
  // own libraries: of the two hundred libraries below libmpv, those built
  // to be bound lazily have some ten thousand functions the player never
  // calls, and looking each up at once costs the load (which the first
  // picture waits for) several milliseconds.
  handle = dlopen(fileNameOf(library), RTLD_LAZY | RTLD_GLOBAL);
  // dlerror tells of the latest failure and forgets it once read, so it has to be read before any
  // other call to the loader.
  if (handle == nullptr) fail(dlerror());
  // The others that came with it (libmpv brings every FFmpeg library) are
  // held now as well. Opening one by its name later, on the first call into
  // it, would make the loader walk its dependencies and run the
  // initialisers of any it finds not initialised. While the process exits,
  // that is every library whose finaliser has already run: a worker still
  // running then (a preview decoder left to finish by itself) would
  // initialise libgomp a second time, which aborts the process.
  for (size_t other = 0; other < kFileNames.size(); ++other) {
    // Passes over the library just opened and those held from before; opening them again would
    // only add references that nobody gives back.
    if (all.handles[other] == nullptr) {
      // RTLD_NOLOAD gives a handle only for a library already in the process, and that handle
      // counts as a reference of its own. Null is no failure here: the entry stays empty, and the
      // library is opened in the ordinary way when it is first asked for.
      all.handles[other] = dlopen(kFileNames[other], RTLD_LAZY | RTLD_GLOBAL | RTLD_NOLOAD);
    }
  }
  // The value is copied out of the table before the guard lets go of the mutex.
  return handle;
}

}  // namespace

// The value is used as an index without a check, so it has to be one of the six libraries. The
// names are constants, so no lock is needed.
const char* fileNameOf(Library library) { return kFileNames[static_cast<size_t>(library)]; }

// Asks the loader and not the table, so a library that came into the process by another way counts
// as loaded too. It neither opens a library nor ends the process.
bool isLoaded(Library library) {
  void* handle = dlopen(fileNameOf(library), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  // Gives back the reference that the successful dlopen took; without this each question would
  // leave one more behind. A handle held in the table has its own reference, so this cannot unload
  // that library.
  dlclose(handle);
  return true;
}

// When this returns, the library is held; if it could not be opened, the process has ended. A
// second call finds the stored handle and does nothing more. The functions themselves are still
// looked up one by one, on their first calls.
void load(Library library) { handleOf(library); }

// The search goes through the library's own handle because the forwarders bear the same names as
// the functions they look for. A search of the whole process starts at the program, where it could
// find the forwarder itself, which would then call itself without end.
void* symbolOf(Library library, const char* name) {
  void* handle = handleOf(library);
  // Clears an error left from before, such as that of an RTLD_NOLOAD open that found nothing, so
  // that the text read below belongs to this lookup.
  dlerror();
  void* address = dlsym(handle, name);
  // A library that opens but lacks a function is noticed only here, on the first call of that
  // function's forwarder, and not by load. Ending the process keeps a null address from being
  // stored in the forwarder and called.
  if (address == nullptr) fail(dlerror());
  // Stays good for as long as the process runs, since the handle is never closed; the forwarder
  // relies on this when it keeps the address.
  return address;
}

}  // namespace jv::media

// Each function below looks its library's function up once, on its first
// call, and calls it. A parameter list that differs from the header's would
// declare a second function of the name, which `&::name` does not compile
// with.
#define JV_MEDIA_CALL(library, result, name, params, args)        \
  result name params {                                            \
    static const auto real = reinterpret_cast<decltype(&::name)>( \
        jv::media::symbolOf(jv::media::Library::library, #name)); \
    return real args;                                             \
  }

// libmpv: the client and the render API.
JV_MEDIA_CALL(Mpv, unsigned long, mpv_client_api_version, (void), ())
JV_MEDIA_CALL(Mpv, void, mpv_free, (void* data), (data))
JV_MEDIA_CALL(Mpv, mpv_handle*, mpv_create, (void), ())
JV_MEDIA_CALL(Mpv, int, mpv_initialize, (mpv_handle * ctx), (ctx))
JV_MEDIA_CALL(Mpv, void, mpv_terminate_destroy, (mpv_handle * ctx), (ctx))
JV_MEDIA_CALL(Mpv, int64_t, mpv_get_time_us, (mpv_handle * ctx), (ctx))
JV_MEDIA_CALL(Mpv, void, mpv_free_node_contents, (mpv_node * node), (node))
JV_MEDIA_CALL(Mpv, int, mpv_set_option_string,
              (mpv_handle * ctx, const char* name, const char* data), (ctx, name, data))
JV_MEDIA_CALL(Mpv, int, mpv_command, (mpv_handle * ctx, const char** args), (ctx, args))
JV_MEDIA_CALL(Mpv, int, mpv_command_async, (mpv_handle * ctx, uint64_t reply, const char** args),
              (ctx, reply, args))
JV_MEDIA_CALL(Mpv, int, mpv_set_property_string,
              (mpv_handle * ctx, const char* name, const char* data), (ctx, name, data))
JV_MEDIA_CALL(Mpv, int, mpv_set_property_async,
              (mpv_handle * ctx, uint64_t reply, const char* name, mpv_format format, void* data),
              (ctx, reply, name, format, data))
JV_MEDIA_CALL(Mpv, int, mpv_get_property,
              (mpv_handle * ctx, const char* name, mpv_format format, void* data),
              (ctx, name, format, data))
JV_MEDIA_CALL(Mpv, char*, mpv_get_property_string, (mpv_handle * ctx, const char* name),
              (ctx, name))
JV_MEDIA_CALL(Mpv, int, mpv_get_property_async,
              (mpv_handle * ctx, uint64_t reply, const char* name, mpv_format format),
              (ctx, reply, name, format))
JV_MEDIA_CALL(Mpv, int, mpv_observe_property,
              (mpv_handle * ctx, uint64_t reply, const char* name, mpv_format format),
              (ctx, reply, name, format))
JV_MEDIA_CALL(Mpv, int, mpv_request_log_messages, (mpv_handle * ctx, const char* level),
              (ctx, level))
JV_MEDIA_CALL(Mpv, mpv_event*, mpv_wait_event, (mpv_handle * ctx, double timeout), (ctx, timeout))
JV_MEDIA_CALL(Mpv, void, mpv_set_wakeup_callback, (mpv_handle * ctx, void (*cb)(void*), void* d),
              (ctx, cb, d))
JV_MEDIA_CALL(Mpv, int, mpv_render_context_create,
              (mpv_render_context * *res, mpv_handle* mpv, mpv_render_param* params),
              (res, mpv, params))
JV_MEDIA_CALL(Mpv, int, mpv_render_context_get_info,
              (mpv_render_context * ctx, mpv_render_param param), (ctx, param))
JV_MEDIA_CALL(Mpv, void, mpv_render_context_set_update_callback,
              (mpv_render_context * ctx, mpv_render_update_fn callback, void* callback_ctx),
              (ctx, callback, callback_ctx))
JV_MEDIA_CALL(Mpv, uint64_t, mpv_render_context_update, (mpv_render_context * ctx), (ctx))
JV_MEDIA_CALL(Mpv, int, mpv_render_context_render,
              (mpv_render_context * ctx, mpv_render_param* params), (ctx, params))
JV_MEDIA_CALL(Mpv, void, mpv_render_context_free, (mpv_render_context * ctx), (ctx))

// libavutil.
JV_MEDIA_CALL(AvUtil, void, av_log_set_level, (int level), (level))
JV_MEDIA_CALL(AvUtil, char*, av_strdup, (const char* s), (s))
JV_MEDIA_CALL(AvUtil, int64_t, av_rescale_q, (int64_t a, AVRational bq, AVRational cq), (a, bq, cq))
JV_MEDIA_CALL(AvUtil, unsigned, av_int_list_length_for_size,
              (unsigned elsize, const void* list, uint64_t term), (elsize, list, term))
JV_MEDIA_CALL(AvUtil, int, av_opt_set_bin,
              (void* obj, const char* name, const uint8_t* val, int size, int search_flags),
              (obj, name, val, size, search_flags))
JV_MEDIA_CALL(AvUtil, int, av_dict_set,
              (AVDictionary * *pm, const char* key, const char* value, int flags),
              (pm, key, value, flags))
JV_MEDIA_CALL(AvUtil, void, av_dict_free, (AVDictionary * *m), (m))
JV_MEDIA_CALL(AvUtil, AVFrame*, av_frame_alloc, (void), ())
JV_MEDIA_CALL(AvUtil, void, av_frame_free, (AVFrame * *frame), (frame))
JV_MEDIA_CALL(AvUtil, void, av_frame_unref, (AVFrame * frame), (frame))
JV_MEDIA_CALL(AvUtil, int, av_frame_get_buffer, (AVFrame * frame, int align), (frame, align))

// libavcodec.
JV_MEDIA_CALL(AvCodec, const AVCodec*, avcodec_find_decoder, (enum AVCodecID id), (id))
JV_MEDIA_CALL(AvCodec, const AVCodec*, avcodec_find_encoder, (enum AVCodecID id), (id))
JV_MEDIA_CALL(AvCodec, AVPacket*, av_packet_alloc, (void), ())
JV_MEDIA_CALL(AvCodec, void, av_packet_free, (AVPacket * *pkt), (pkt))
JV_MEDIA_CALL(AvCodec, void, av_packet_unref, (AVPacket * pkt), (pkt))
JV_MEDIA_CALL(AvCodec, void, av_packet_rescale_ts,
              (AVPacket * pkt, AVRational tb_src, AVRational tb_dst), (pkt, tb_src, tb_dst))
JV_MEDIA_CALL(AvCodec, AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec))
JV_MEDIA_CALL(AvCodec, void, avcodec_free_context, (AVCodecContext * *avctx), (avctx))
JV_MEDIA_CALL(AvCodec, int, avcodec_parameters_from_context,
              (AVCodecParameters * par, const AVCodecContext* codec), (par, codec))
JV_MEDIA_CALL(AvCodec, int, avcodec_parameters_to_context,
              (AVCodecContext * codec, const AVCodecParameters* par), (codec, par))
JV_MEDIA_CALL(AvCodec, int, avcodec_open2,
              (AVCodecContext * avctx, const AVCodec* codec, AVDictionary** options),
              (avctx, codec, options))
JV_MEDIA_CALL(AvCodec, int, avcodec_send_packet, (AVCodecContext * avctx, const AVPacket* avpkt),
              (avctx, avpkt))
JV_MEDIA_CALL(AvCodec, int, avcodec_receive_frame, (AVCodecContext * avctx, AVFrame* frame),
              (avctx, frame))
JV_MEDIA_CALL(AvCodec, int, avcodec_send_frame, (AVCodecContext * avctx, const AVFrame* frame),
              (avctx, frame))
JV_MEDIA_CALL(AvCodec, int, avcodec_receive_packet, (AVCodecContext * avctx, AVPacket* avpkt),
              (avctx, avpkt))
JV_MEDIA_CALL(AvCodec, void, avcodec_flush_buffers, (AVCodecContext * avctx), (avctx))

// libavformat.
JV_MEDIA_CALL(AvFormat, void, avio_flush, (AVIOContext * s), (s))
JV_MEDIA_CALL(AvFormat, int, avio_open, (AVIOContext * *s, const char* url, int flags),
              (s, url, flags))
JV_MEDIA_CALL(AvFormat, int, avio_closep, (AVIOContext * *s), (s))
JV_MEDIA_CALL(AvFormat, AVFormatContext*, avformat_alloc_context, (void), ())
JV_MEDIA_CALL(AvFormat, void, avformat_free_context, (AVFormatContext * s), (s))
JV_MEDIA_CALL(AvFormat, AVStream*, avformat_new_stream, (AVFormatContext * s, const AVCodec* c),
              (s, c))
JV_MEDIA_CALL(AvFormat, int, avformat_alloc_output_context2,
              (AVFormatContext * *ctx, const AVOutputFormat* oformat, const char* format_name,
               const char* filename),
              (ctx, oformat, format_name, filename))
JV_MEDIA_CALL(AvFormat, const AVInputFormat*, av_find_input_format, (const char* short_name),
              (short_name))
JV_MEDIA_CALL(AvFormat, int, avformat_open_input,
              (AVFormatContext * *ps, const char* url, const AVInputFormat* fmt,
               AVDictionary** options),
              (ps, url, fmt, options))
JV_MEDIA_CALL(AvFormat, int, avformat_find_stream_info,
              (AVFormatContext * ic, AVDictionary** options), (ic, options))
JV_MEDIA_CALL(AvFormat, int, av_find_best_stream,
              (AVFormatContext * ic, enum AVMediaType type, int wanted_stream_nb,
               int related_stream, const AVCodec** decoder_ret, int flags),
              (ic, type, wanted_stream_nb, related_stream, decoder_ret, flags))
JV_MEDIA_CALL(AvFormat, int, av_read_frame, (AVFormatContext * s, AVPacket* pkt), (s, pkt))
JV_MEDIA_CALL(AvFormat, int, av_seek_frame,
              (AVFormatContext * s, int stream_index, int64_t timestamp, int flags),
              (s, stream_index, timestamp, flags))
JV_MEDIA_CALL(AvFormat, void, avformat_close_input, (AVFormatContext * *s), (s))
JV_MEDIA_CALL(AvFormat, int, avformat_write_header, (AVFormatContext * s, AVDictionary** options),
              (s, options))
JV_MEDIA_CALL(AvFormat, int, av_interleaved_write_frame, (AVFormatContext * s, AVPacket* pkt),
              (s, pkt))
JV_MEDIA_CALL(AvFormat, int, av_write_trailer, (AVFormatContext * s), (s))

// libavfilter.
JV_MEDIA_CALL(AvFilter, const AVFilter*, avfilter_get_by_name, (const char* name), (name))
JV_MEDIA_CALL(AvFilter, AVFilterGraph*, avfilter_graph_alloc, (void), ())
JV_MEDIA_CALL(AvFilter, int, avfilter_graph_create_filter,
              (AVFilterContext * *filt_ctx, const AVFilter* filt, const char* name,
               const char* args, void* opaque, AVFilterGraph* graph_ctx),
              (filt_ctx, filt, name, args, opaque, graph_ctx))
JV_MEDIA_CALL(AvFilter, int, avfilter_graph_config, (AVFilterGraph * graphctx, void* log_ctx),
              (graphctx, log_ctx))
JV_MEDIA_CALL(AvFilter, void, avfilter_graph_free, (AVFilterGraph * *graph), (graph))
JV_MEDIA_CALL(AvFilter, AVFilterInOut*, avfilter_inout_alloc, (void), ())
JV_MEDIA_CALL(AvFilter, void, avfilter_inout_free, (AVFilterInOut * *inout), (inout))
JV_MEDIA_CALL(AvFilter, int, avfilter_graph_parse_ptr,
              (AVFilterGraph * graph, const char* filters, AVFilterInOut** inputs,
               AVFilterInOut** outputs, void* log_ctx),
              (graph, filters, inputs, outputs, log_ctx))
JV_MEDIA_CALL(AvFilter, int, av_buffersink_get_frame, (AVFilterContext * ctx, AVFrame* frame),
              (ctx, frame))
JV_MEDIA_CALL(AvFilter, int, av_buffersrc_add_frame, (AVFilterContext * ctx, AVFrame* frame),
              (ctx, frame))

// libswscale.
JV_MEDIA_CALL(SwScale, void, sws_freeContext, (struct SwsContext * ctx), (ctx))
JV_MEDIA_CALL(SwScale, int, sws_scale,
              (struct SwsContext * c, const uint8_t* const src[], const int srcStride[],
               int srcSliceY, int srcSliceH, uint8_t* const dst[], const int dstStride[]),
              (c, src, srcStride, srcSliceY, srcSliceH, dst, dstStride))
JV_MEDIA_CALL(SwScale, struct SwsContext*, sws_getCachedContext,
              (struct SwsContext * context, int srcW, int srcH, enum AVPixelFormat srcFormat,
               int dstW, int dstH, enum AVPixelFormat dstFormat, int flags, SwsFilter* srcFilter,
               SwsFilter* dstFilter, const double* param),
              (context, srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter,
               param))
