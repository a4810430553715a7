#include "core/window/window_tap.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/common/serial_queue.h"
#include "core/window/event_line.h"
#include "core/window/exclusions.h"
#include "core/window/sample_output.h"
#include "core/window/segment_writer.h"
#include "core/window/session_anchor.h"
#include "core/window/stream_setup.h"
#include "core/window/window_selection.h"

namespace tovik {
namespace {

constexpr std::uint32_t kPollIntervalMicros = 300'000;

constexpr int kExitStopped = 0;
constexpr int kExitPermissionError = 2;
constexpr int kExitNoSources = 3;
constexpr int kExitNoFrontmostWindow = 4;
constexpr int kExitFinalizeFailed = 5;
constexpr int kExitStartWritingFailed = 6;
constexpr int kExitNoDisplays = 7;
// A capture stream could not be created (the output could not be attached), or capture
// stopped with an error (the display went away). The writer is finished first, so every
// segment it produced reaches standard output.
constexpr int kExitStreamFailed = 8;
constexpr int kExitUsageError = 64;

// What the sample queue knows when the flow stops accepting pictures.
struct StopState {
    bool sessionStarted = false;
    MediaTime endTime;  // now on the presentation clock: after every accepted picture
    std::int64_t droppedPictures = 0;
};

std::string appName(const CaptureWindow& window) {
    if (window.owningApplication && window.owningApplication->applicationName) {
        return *window.owningApplication->applicationName;
    }
    return "?";
}

std::string frontmostName(const std::optional<FrontmostApplication>& frontmost) {
    return frontmost && frontmost->localizedName ? *frontmost->localizedName : "?";
}

std::string notWrittenDetail(std::int64_t records) {
    return std::to_string(records) + (records == 1 ? " record was" : " records were") +
           " not written: standard output was not read in time after the stop";
}

const CaptureDisplay* chooseDisplay(const std::vector<CaptureDisplay>& displays,
                                    std::uint32_t mainDisplayID) {
    for (const auto& display : displays) {
        if (display.displayID == mainDisplayID) return &display;
    }
    return displays.empty() ? nullptr : &displays.front();
}

// The program-wide values of one run and the flow over them. Members are declared in
// the order the start-up creates them and destroyed in reverse: the stream first, then
// the sample queue (running the pictures still queued while the output and the writer
// live), the output, the writer, then the segment writer (writing the records still
// queued) and the anchor.
class WindowTapProgram {
  public:
    explicit WindowTapProgram(WindowTapEnvironment& environment) : env_(environment) {}

    int run(const std::vector<std::string>& words);

  private:
    int follow();
    // Tells the stream which window the next switch may go to: the pending candidate,
    // unless it is excluded (an excluded window is never prepared for), else none.
    void prepareNext();
    // Acts on a confirmed new frontmost window; the error when a stream was needed and
    // could not be created.
    std::optional<PlatformError> moveTo(const CaptureWindow& candidate);
    int finish();
    int captureFailed(const PlatformError& error);
    // Stops the output on the sample queue: whether a writing session was started, and
    // the stop instant on the presentation clock.
    StopState markStopped();
    // Ends the session at the stop instant, finishes the writer and lets the records reach
    // standard output until outputDeadline.
    SegmentDelivery finishWriter(const StopState& stop,
                                 std::chrono::steady_clock::time_point outputDeadline);
    // A stop signal, or standard output's reader went away.
    bool stopRequested();
    void emitEvent(const std::string& event, const EventFields& fields = {}) {
        emit(env_.standardError, event, fields);
    }

    WindowTapEnvironment& env_;
    ShareableContent content_;
    std::int32_t canvasWidth_ = 0;
    std::int32_t canvasHeight_ = 0;
    std::unique_ptr<SessionAnchor> sessionAnchor_;
    std::unique_ptr<SegmentWriter> segmentWriter_;
    std::unique_ptr<AssetWriter> writer_;
    StreamConfiguration configuration_;
    std::unique_ptr<Output> output_;
    std::unique_ptr<SerialQueue> sampleQueue_;
    std::shared_ptr<CaptureStream> stream_;
    CaptureWindow current_;
    bool paused_ = false;
    std::optional<CaptureWindow> pendingCandidate_;
    std::uint32_t preparedWindow_ = 0;  // the window the stream was last told to prepare
    bool frontmostUnresolvable_ = false;
};

int WindowTapProgram::run(const std::vector<std::string>& words) {
    if (env_.installSignalHandlers) {
        installStopHandlers();
        if (env_.stopWakeup) setStopWakeup(env_.stopWakeup);
    }

    auto snapshot = env_.screenCapture.shareableContent();
    if (!snapshot.value) {
        emitEvent("permission-error",
                  {{"detail", snapshot.error ? snapshot.error->description : "unknown"}});
        return kExitPermissionError;
    }
    content_ = std::move(*snapshot.value);
    if (content_.noFrontmostReason) {
        emitEvent("no-frontmost-window", {{"detail", *content_.noFrontmostReason}});
        return kExitNoFrontmostWindow;
    }
    if (content_.windows.empty()) {
        emitEvent("no-sources",
                  {{"detail", content_.noSourcesReason.value_or(
                                  "Screen Recording permission is most likely not granted")}});
        return kExitNoSources;
    }
    if (!words.empty()) {
        emitEvent("usage-error",
                  {{"detail", "expected no arguments; segments are written to stdout"}});
        return kExitUsageError;
    }
    auto first = frontmostWindow(content_, env_.screenCapture);
    if (!first) {
        emitEvent("no-frontmost-window");
        return kExitNoFrontmostWindow;
    }
    const CaptureDisplay* display =
        chooseDisplay(content_.displays, env_.screenCapture.mainDisplayID());
    if (!display) {
        emitEvent("no-displays");
        return kExitNoDisplays;
    }
    canvasWidth_ = display->width;
    canvasHeight_ = display->height;

    sessionAnchor_ = std::make_unique<SessionAnchor>(env_.clocks);
    segmentWriter_ = std::make_unique<SegmentWriter>(*sessionAnchor_, env_.standardOutput);

    AssetWriterSettings settings;
    settings.width = canvasWidth_;
    settings.height = canvasHeight_;
    settings.segmentIntervalSeconds = 2.0;
    settings.initialSegmentStartTime = MediaTime::zero();
    settings.expectsMediaDataInRealTime = true;
    writer_ = env_.makeAssetWriter(settings, *segmentWriter_);
    if (!writer_) {
        // No encoder could be made at all: the writer cannot start writing.
        emitEvent("start-writing-failed", {{"detail", "unknown"}});
        return kExitStartWritingFailed;
    }

    configuration_ = makeStreamConfiguration(canvasWidth_, canvasHeight_);
    output_ = std::make_unique<Output>(*writer_, *sessionAnchor_);
    sampleQueue_ = std::make_unique<SerialQueue>(kSampleQueueLabel);

    if (!writer_->startWriting()) {
        auto error = writer_->error();
        emitEvent("start-writing-failed", {{"detail", error ? error->description : "unknown"}});
        return kExitStartWritingFailed;
    }

    current_ = *first;
    paused_ = isExcludedWindow(current_);
    if (paused_) {
        emitEvent("paused", {{"app", appName(current_)}});
    } else {
        auto created =
            startStream(env_.screenCapture, current_, configuration_, *output_, *sampleQueue_);
        if (!created.value) return captureFailed(*created.error);
        stream_ = *created.value;
        stream_->startCapture();
        emitEvent("capturing", {{"app", appName(current_)}});
    }
    return follow();
}

int WindowTapProgram::follow() {
    pendingCandidate_.reset();
    frontmostUnresolvable_ = false;
    while (!stopRequested()) {
        if (env_.stopWakeup) {
            env_.stopWakeup->wait(kPollIntervalMicros);  // cut short by a stop request
            if (stopRequested()) break;
        } else {
            env_.clocks.sleepMicros(kPollIntervalMicros);
        }
        auto snapshot = env_.screenCapture.shareableContent();
        // A display that went away fails the snapshot too: capture cannot go on.
        if (auto lost = env_.screenCapture.stoppedWithError()) return captureFailed(*lost);
        if (!snapshot.value) continue;  // try again on the next poll

        auto frontmost = env_.screenCapture.frontmostApplication();
        auto candidate = usableWindow(*snapshot.value, frontmost, env_.screenCapture.windowList());
        if (!candidate) {
            if (!frontmostUnresolvable_) {
                frontmostUnresolvable_ = true;
                emitEvent("frontmost-unresolvable", {{"app", frontmostName(frontmost)}});
            }
            pendingCandidate_.reset();
            prepareNext();
            continue;
        }
        if (frontmostUnresolvable_) {
            frontmostUnresolvable_ = false;
            emitEvent("frontmost-resolved", {{"app", appName(*candidate)}});
        }
        if (candidate->windowID == current_.windowID) {
            pendingCandidate_.reset();
            prepareNext();
            continue;
        }
        if (!pendingCandidate_ || pendingCandidate_->windowID != candidate->windowID) {
            pendingCandidate_ = candidate;  // takes effect when the next poll sees it too
            prepareNext();
            continue;
        }
        pendingCandidate_.reset();
        if (auto failure = moveTo(*candidate)) return captureFailed(*failure);
        prepareNext();
    }
    return finish();
}

void WindowTapProgram::prepareNext() {
    std::optional<CaptureWindow> next;
    if (pendingCandidate_ && !isExcludedWindow(*pendingCandidate_)) next = pendingCandidate_;
    const std::uint32_t id = next ? next->windowID : 0;
    if (!stream_ || id == preparedWindow_) return;
    preparedWindow_ = id;
    stream_->prepareContentFilter(next);
}

std::optional<PlatformError> WindowTapProgram::moveTo(const CaptureWindow& candidate) {
    if (isExcludedWindow(candidate)) {
        if (paused_) return std::nullopt;
        if (stream_) stream_->stopCapture();
        paused_ = true;
        current_ = candidate;
        emitEvent("paused", {{"app", appName(candidate)}});
        return std::nullopt;
    }
    if (paused_) {
        if (!stream_) {
            auto created =
                startStream(env_.screenCapture, candidate, configuration_, *output_, *sampleQueue_);
            if (!created.value) return created.error;
            stream_ = *created.value;
        }
        stream_->startCapture();
        paused_ = false;
        emitEvent("resumed", {{"app", appName(candidate)}});
    }
    if (stream_) stream_->updateContentFilter(candidate);
    current_ = candidate;
    emitEvent("switched", {{"app", appName(candidate)}});
    return std::nullopt;
}

int WindowTapProgram::finish() {
    const auto outputDeadline = std::chrono::steady_clock::now() + env_.outputGraceAtStop;
    if (stream_) stream_->stopCapture();
    const StopState stop = markStopped();
    if (!stop.sessionStarted) {
        writer_->cancelWriting();
        emitEvent("empty-recording");
        return kExitStopped;
    }
    const SegmentDelivery delivery = finishWriter(stop, outputDeadline);
    if (writer_->status() == AssetWriterStatus::failed) {
        auto error = writer_->error();
        EventFields fields{{"detail", error ? error->description : "unknown"}};
        if (error && error->underlyingCode)
            fields["osStatus"] = std::to_string(*error->underlyingCode);
        emitEvent("finalize-failed", fields);
        return kExitFinalizeFailed;
    }
    EventFields fields{{"segments", std::to_string(delivery.written)}};
    if (stop.droppedPictures > 0) fields["droppedPictures"] = std::to_string(stop.droppedPictures);
    if (delivery.abandoned > 0) fields["detail"] = notWrittenDetail(delivery.abandoned);
    emitEvent("stopped", fields);
    return kExitStopped;
}

int WindowTapProgram::captureFailed(const PlatformError& error) {
    // Finish the writer as a stop would, so no segment it made is lost, then report: a
    // refusal (the platform no longer lets this program capture) as a permission error,
    // anything else as a failed stream.
    const auto outputDeadline = std::chrono::steady_clock::now() + env_.outputGraceAtStop;
    if (stream_) stream_->stopCapture();
    const StopState stop = markStopped();
    SegmentDelivery delivery;
    if (stop.sessionStarted) {
        delivery = finishWriter(stop, outputDeadline);
    } else {
        writer_->cancelWriting();
    }
    std::string detail = error.description;
    if (delivery.abandoned > 0) detail += "; " + notWrittenDetail(delivery.abandoned);
    if (error.refused) {
        emitEvent("permission-error", {{"detail", detail}});
        return kExitPermissionError;
    }
    emitEvent("stream-failed", {{"detail", detail}});
    return kExitStreamFailed;
}

SegmentDelivery WindowTapProgram::finishWriter(
    const StopState& stop, std::chrono::steady_clock::time_point outputDeadline) {
    // A reader that stopped reading holds the encoder in the segment callback: let it go,
    // since whatever it makes from now on is queued at once.
    segmentWriter_->stopWaitingForRoom();
    writer_->endSession(stop.endTime);
    writer_->markAsFinished();
    writer_->finishWriting();  // segments made while finishing have reached segmentWriter_
    // Counted once every record has been written or, at the deadline, given up.
    return segmentWriter_->finishOutput(outputDeadline);
}

StopState WindowTapProgram::markStopped() {
    StopState stop;
    sampleQueue_->sync([&] {
        stop.sessionStarted = output_->markStopped();
        stop.droppedPictures = output_->droppedPictures();
        // Read on the sample queue after the last accepted picture, so no accepted picture
        // lies after it.
        stop.endTime =
            MediaTime::make(static_cast<std::int64_t>(env_.clocks.monotonicNanos()), 1'000'000'000);
    });
    return stop;
}

bool WindowTapProgram::stopRequested() {
    return env_.shouldStop() || (segmentWriter_ && segmentWriter_->outputClosed());
}

}  // namespace

int runWindowTap(const std::vector<std::string>& words, WindowTapEnvironment& environment) {
    int status = 0;
    {
        WindowTapProgram program(environment);
        status = program.run(words);
    }
    if (environment.installSignalHandlers && environment.stopWakeup) setStopWakeup(nullptr);
    return status;
}

}  // namespace tovik
