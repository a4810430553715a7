#include "backends/linux/wayland/pipewire_window_stream.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/video/type-info.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace tovik {

struct PipewireWindowStream::State {
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    spa_hook coreListener{};
    pw_stream* stream = nullptr;
    spa_hook streamListener{};
    PictureHandler onPicture;
    EndHandler onEnd;
    spa_video_info_raw format{};
    std::atomic<bool> streaming{false};
    bool ended = false;  // loop thread only
    // A held stream hands over no picture until activated: it flows once, to agree its
    // format and buffers with the producer, and pauses there (loop thread only).
    bool held = false;
    bool pausedOnce = false;

    void end(bool connectionLost, const std::string& why) {
        if (ended) return;
        ended = true;
        streaming = false;
        onEnd(End{connectionLost, why});
    }
};

namespace {

void ensurePipewireInit() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    auto* s = static_cast<PipewireWindowStream::State*>(data);
    if (state == PW_STREAM_STATE_STREAMING && s->held && !s->pausedOnce) {
        s->pausedOnce = true;
        pw_stream_set_active(s->stream, false);
    }
    if (state == PW_STREAM_STATE_ERROR) {
        s->end(false,
               std::string("the PipeWire stream failed: ") + (error ? error : "unknown error"));
    } else if (state == PW_STREAM_STATE_UNCONNECTED) {
        s->end(false, "the PipeWire stream ended");
    }
}

void onParamChanged(void* data, uint32_t id, const spa_pod* param) {
    auto* s = static_cast<PipewireWindowStream::State*>(data);
    if (param == nullptr || id != SPA_PARAM_Format) return;
    std::uint32_t mediaType = 0, mediaSubtype = 0;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 ||
        mediaType != SPA_MEDIA_TYPE_video || mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
        return;
    spa_format_video_raw_parse(param, &s->format);

    std::uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[2];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_VideoCrop), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region))));
    pw_stream_update_params(s->stream, params, 2);
    s->streaming = true;
}

void onProcess(void* data) {
    auto* s = static_cast<PipewireWindowStream::State*>(data);
    pw_buffer* newest = nullptr;
    // Only the newest picture matters.
    while (pw_buffer* buffer = pw_stream_dequeue_buffer(s->stream)) {
        if (newest != nullptr) pw_stream_queue_buffer(s->stream, newest);
        newest = buffer;
    }
    if (newest == nullptr) return;
    if (s->held) {  // not to be shown yet
        pw_stream_queue_buffer(s->stream, newest);
        return;
    }
    spa_buffer* buffer = newest->buffer;
    spa_data& plane = buffer->datas[0];
    const int width = static_cast<int>(s->format.size.width);
    const int height = static_cast<int>(s->format.size.height);
    if (plane.data != nullptr && plane.chunk != nullptr && plane.chunk->size > 0 && width > 0 &&
        height > 0) {
        const int stride = plane.chunk->stride > 0 ? plane.chunk->stride : width * 4;
        int x = 0, y = 0, w = width, h = height;
        if (auto* crop = static_cast<spa_meta_region*>(
                spa_buffer_find_meta_data(buffer, SPA_META_VideoCrop, sizeof(spa_meta_region)));
            crop != nullptr && crop->region.size.width > 0 && crop->region.size.height > 0) {
            x = std::clamp(crop->region.position.x, 0, width - 1);
            y = std::clamp(crop->region.position.y, 0, height - 1);
            w = std::min(static_cast<int>(crop->region.size.width), width - x);
            h = std::min(static_cast<int>(crop->region.size.height), height - y);
        }
        const auto* base = static_cast<const std::uint8_t*>(plane.data) + plane.chunk->offset;
        s->onPicture(
            WindowPicture{base + static_cast<std::size_t>(y) * stride + x * 4, stride, w, h});
    }
    pw_stream_queue_buffer(s->stream, newest);
}

void onCoreError(void* data, uint32_t id, int, int res, const char* message) {
    auto* s = static_cast<PipewireWindowStream::State*>(data);
    if (id == PW_ID_CORE && res == -EPIPE) {
        s->end(true, std::string("the PipeWire daemon went away: ") + (message ? message : ""));
    }
}

const pw_stream_events kStreamEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = onStateChanged;
    events.param_changed = onParamChanged;
    events.process = onProcess;
    return events;
}();

const pw_core_events kCoreEvents = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.error = onCoreError;
    return events;
}();

}  // namespace

std::unique_ptr<PipewireWindowStream> PipewireWindowStream::connect(std::uint32_t nodeId,
                                                                    int maxFramesPerSecond,
                                                                    Start start,
                                                                    PictureHandler onPicture,
                                                                    EndHandler onEnd,
                                                                    std::string& error) {
    ensurePipewireInit();
    auto state = std::make_unique<State>();
    state->onPicture = std::move(onPicture);
    state->onEnd = std::move(onEnd);
    state->loop = pw_thread_loop_new("tovik-window", nullptr);
    if (state->loop == nullptr) {
        error = "cannot make a PipeWire loop";
        return nullptr;
    }
    std::unique_ptr<PipewireWindowStream> result(new PipewireWindowStream(std::move(state)));
    State* s = result->state_.get();
    s->context = pw_context_new(pw_thread_loop_get_loop(s->loop), nullptr, 0);
    if (s->context == nullptr || pw_thread_loop_start(s->loop) < 0) {
        error = "cannot start a PipeWire loop";
        return nullptr;
    }
    pw_thread_loop_lock(s->loop);
    s->core = pw_context_connect(s->context, nullptr, 0);
    if (s->core == nullptr) {
        pw_thread_loop_unlock(s->loop);
        error = "cannot connect to the PipeWire daemon (is pipewire running in XDG_RUNTIME_DIR?)";
        return nullptr;
    }
    // Added before the stream's own listener on the core, so a lost connection is heard
    // here first (the stream then only says it became unconnected).
    pw_core_add_listener(s->core, &s->coreListener, &kCoreEvents, s);
    s->stream = pw_stream_new(s->core, "tovik-window-tap",
                              pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                                "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (s->stream == nullptr) {
        pw_thread_loop_unlock(s->loop);
        error = "cannot make a PipeWire stream";
        return nullptr;
    }
    pw_stream_add_listener(s->stream, &s->streamListener, &kStreamEvents, s);

    std::uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_rectangle minSize = SPA_RECTANGLE(1, 1), defSize = SPA_RECTANGLE(1920, 1080),
                        maxSize = SPA_RECTANGLE(16384, 16384);
    const spa_fraction noRate = SPA_FRACTION(0, 1),
                       maxRate = SPA_FRACTION(static_cast<std::uint32_t>(maxFramesPerSecond), 1);
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                               SPA_VIDEO_FORMAT_BGRA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defSize, &minSize, &maxSize),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&noRate), SPA_FORMAT_VIDEO_maxFramerate,
        SPA_POD_CHOICE_RANGE_Fraction(&maxRate, &noRate, &maxRate)));
    const int flags = PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS;
    s->held = start == Start::held;
    const int connected = pw_stream_connect(s->stream, PW_DIRECTION_INPUT, nodeId,
                                            static_cast<pw_stream_flags>(flags), params, 1);
    pw_thread_loop_unlock(s->loop);
    if (connected < 0) {
        error = "cannot connect to PipeWire node " + std::to_string(nodeId);
        return nullptr;
    }
    return result;
}

PipewireWindowStream::PipewireWindowStream(std::unique_ptr<State> state)
    : state_(std::move(state)) {}

PipewireWindowStream::~PipewireWindowStream() {
    State* s = state_.get();
    if (s->loop == nullptr) return;
    pw_thread_loop_lock(s->loop);
    s->ended = true;  // no end handler from here on
    if (s->stream != nullptr) {
        spa_hook_remove(&s->streamListener);
        pw_stream_disconnect(s->stream);
        pw_stream_destroy(s->stream);
    }
    if (s->core != nullptr) {
        spa_hook_remove(&s->coreListener);
        pw_core_disconnect(s->core);
    }
    pw_thread_loop_unlock(s->loop);
    pw_thread_loop_stop(s->loop);
    if (s->context != nullptr) pw_context_destroy(s->context);
    pw_thread_loop_destroy(s->loop);
}

void PipewireWindowStream::activate() {
    State* s = state_.get();
    pw_thread_loop_lock(s->loop);
    if (s->held) {
        s->held = false;
        s->pausedOnce = true;  // flows from now on, whether it had paused yet or not
        pw_stream_set_active(s->stream, true);
    }
    pw_thread_loop_unlock(s->loop);
}

bool PipewireWindowStream::streaming() const { return state_->streaming; }

}  // namespace tovik
