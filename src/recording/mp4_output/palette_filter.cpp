/*
 * Sends RGB24 frames through an FFmpeg filter graph that splits them in two, makes one palette
 * from the first branch and applies it to the second. Push feeds the graph and Finish marks the
 * end of the stream; both then call Drain, which hands the sink whatever is ready. The palette
 * exists only once the stream has ended, so the frames come out during Finish.
 */
#include "recording/mp4_output/palette_filter.h"

#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
}

namespace facereel {
namespace {

using engine::CheckFFmpeg;

struct GraphDeleter {
  void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
};
struct InOutDeleter {
  void operator()(AVFilterInOut* list) const { avfilter_inout_free(&list); }
};

// Sierra dithering hides the banding of 256 colours on skin and soft gradients.
constexpr const char* kFilters =
    "split[a][b];[a]palettegen=stats_mode=full[p];[b][p]paletteuse=dither=sierra2_4a";

}  // namespace

// The two contexts die with the graph and must not be freed on their own. `out` is one frame
// reused for every result.
struct PaletteFilter::Graph {
  std::unique_ptr<AVFilterGraph, GraphDeleter> graph{avfilter_graph_alloc()};
  AVFilterContext* source = nullptr;  // owned by graph
  AVFilterContext* sink = nullptr;    // owned by graph
  engine::FramePtr out = engine::MakeFrame();
};

PaletteFilter::PaletteFilter(int width, int height, engine::FrameRate frameRate, Sink sink)
    : sink_(std::move(sink)), graph_(std::make_unique<Graph>()) {
  if (!graph_->graph) throw engine::FFmpegError(AVERROR(ENOMEM), "cannot allocate the GIF palette filters");
  AVFilterGraph* graph = graph_->graph.get();
  // FFmpeg expects the thread count before the first filter is added.
  graph->nb_threads = 1;
  // The time base is the inverse of the frame rate, so a pts counts frames: at 30/1 it reads
  // time_base=1/30.
  const std::string source = "video_size=" + std::to_string(width) + "x" + std::to_string(height) +
                             ":pix_fmt=rgb24:time_base=" + std::to_string(frameRate.den) + "/" +
                             std::to_string(frameRate.num) + ":pixel_aspect=1/1";
  CheckFFmpeg(avfilter_graph_create_filter(&graph_->source, avfilter_get_by_name("buffer"), "in",
                                           source.c_str(), nullptr, graph),
              "cannot make the GIF palette filters' input");
  CheckFFmpeg(avfilter_graph_create_filter(&graph_->sink, avfilter_get_by_name("buffersink"), "out", nullptr,
                                           nullptr, graph),
              "cannot make the GIF palette filters' output");
  std::unique_ptr<AVFilterInOut, InOutDeleter> outputs(avfilter_inout_alloc());
  std::unique_ptr<AVFilterInOut, InOutDeleter> inputs(avfilter_inout_alloc());
  if (!outputs || !inputs)
    throw engine::FFmpegError(AVERROR(ENOMEM), "cannot allocate the GIF palette filters");
  // The labels look crossed because they are seen from outside the filter text: the source's
  // output feeds its open input "in", and its open output "out" feeds the sink. The names are
  // duplicated because freeing the lists frees them too.
  outputs->name = av_strdup("in");
  outputs->filter_ctx = graph_->source;
  inputs->name = av_strdup("out");
  inputs->filter_ctx = graph_->sink;
  // Parsing rewrites both lists, so they leave their owners here. What remains is freed before the
  // result is checked, or a throw would leak it.
  AVFilterInOut* in = inputs.release();
  AVFilterInOut* out = outputs.release();
  const int parsed = avfilter_graph_parse_ptr(graph, kFilters, &in, &out, nullptr);
  avfilter_inout_free(&in);
  avfilter_inout_free(&out);
  CheckFFmpeg(parsed, "cannot set up the GIF palette filters");
  CheckFFmpeg(avfilter_graph_config(graph, nullptr), "cannot set up the GIF palette filters");
}

PaletteFilter::~PaletteFilter() = default;

void PaletteFilter::Push(AVFrame* rgb) {
  // The caller keeps its own reference, but a reference-counted picture is then shared with the
  // graph and must not be overwritten in place.
  CheckFFmpeg(av_buffersrc_add_frame_flags(graph_->source, rgb, AV_BUFFERSRC_FLAG_KEEP_REF),
              "cannot hand a frame to the GIF palette filters");
  Drain();
}

void PaletteFilter::Finish() {
  CheckFFmpeg(av_buffersrc_add_frame_flags(graph_->source, nullptr, 0), "cannot finish the GIF palette");
  Drain();
}

void PaletteFilter::Drain() {
  for (;;) {
    const int result = av_buffersink_get_frame(graph_->sink, graph_->out.get());
    // EAGAIN means the graph wants more input, EOF that it has given everything; neither is an
    // error.
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
    CheckFFmpeg(result, "cannot make the GIF's palette frames");
    // The frame is emptied right after the call, so a sink that keeps it needs its own reference.
    sink_(graph_->out.get());
    av_frame_unref(graph_->out.get());
  }
}

}  // namespace facereel
