#include "core/frame/audio_tap.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "core/capture/audio_constants.h"
#include "core/capture/capture_device.h"
#include "core/capture/capture_format_change.h"
#include "core/capture/frame_buffer.h"
#include "core/capture/frame_output.h"
#include "core/capture/io_block.h"
#include "core/common/stop_flag.h"
#include "core/frame/error_exit.h"
#include "core/frame/helper_arguments.h"
#include "core/frame/status_records.h"
#include "core/frame/status_writer.h"
#include "core/speakers/speaker_poller.h"

namespace tovik {
namespace {

// Time between checks of the recorded device's nominal rate.
constexpr std::uint64_t rateCheckIntervalNanos = 500'000'000;

// The program-wide values of one run, created in the order the main sequence needs them.
// Tests run many of these in one process, so nothing here is global.
class AudioTapRun {
public:
    explicit AudioTapRun(AudioTapEnvironment& environment)
        : environment_(environment),
          writer_(environment.standardError),
          device_(environment.hardware) {}

    // Whatever path left run(), the device is stopped before the IO block and the ring
    // it writes to go away, and the speaker poller writes no line after the run.
    ~AudioTapRun() {
        finishSpeakerPoller();
        releaseDevice();
        if (environment_.installSignalHandlers) setStopWakeup(nullptr);
    }

    AudioTapRun(const AudioTapRun&) = delete;
    AudioTapRun& operator=(const AudioTapRun&) = delete;

    int run(const std::vector<std::string>& words);

private:
    void startSpeakerPoller();
    void finishSpeakerPoller();
    // Sleeps until the ring holds the rest of the next frame, the device changes, a stop
    // is requested or the rate check at `nextRateCheckAt` is due.
    void awaitWork(std::uint64_t nextRateCheckAt);
    // The device listener goes before the device: it refers to this run.
    void releaseDevice() {
        environment_.hardware.setDeviceListener(nullptr);
        device_.teardown();
    }

    [[nodiscard]] int reportErrorAndExit(const SetupFailure& failure) {
        return tovik::reportErrorAndExit(writer_, teardown_, failure.stage, failure.status,
                                         failure.extras);
    }

    AudioTapEnvironment& environment_;
    StatusWriter writer_;  // statusLock: the first thing a run creates
    HelperArguments helperArguments_;
    CaptureDevice device_;
    std::function<void()> teardown_ = [this] { releaseDevice(); };
    std::optional<FrameBuffer> frameBuffer_;
    std::optional<IOBlock> ioBlock_;
    std::optional<FrameOutput> output_;
    std::shared_ptr<SpeakerPoller> speakerPoller_;
    // Raised by the device listener: the next pass checks the rate at once.
    std::atomic<bool> deviceChanged_{false};
};

void AudioTapRun::startSpeakerPoller() {
    if (!helperArguments_.speakerIntervalMs || environment_.accessibility == nullptr ||
        environment_.runningApps == nullptr) {
        return;
    }
    speakerPoller_ = std::make_shared<SpeakerPoller>(
        *helperArguments_.speakerIntervalMs,
        SpeakerPollerServices{*environment_.accessibility, *environment_.runningApps,
                              environment_.clocks,
                              [this](const StatusRecord& record) { writer_.emitStatus(record); },
                              environment_.shouldStop, environment_.nameThread});
    speakerPoller_->start();
}

void AudioTapRun::awaitWork(std::uint64_t nextRateCheckAt) {
    if (output_->outputClosed()) return;
    // Input that arrived since the drain may already complete the frame.
    if (frameBuffer_->armWakeup(output_->inputNeededForNextFrame())) return;
    const std::uint64_t now = environment_.clocks.monotonicNanos();
    if (now >= nextRateCheckAt) return;
    const std::uint64_t micros = (nextRateCheckAt - now + 999) / 1000;
    environment_.wakeup.wait(static_cast<std::uint32_t>(micros));
}

void AudioTapRun::finishSpeakerPoller() {
    if (!speakerPoller_) return;
    // After stop() the poller no longer touches the status writer of this run.
    speakerPoller_->stop();
    if (environment_.joinSpeakerPoller) {
        speakerPoller_->join();
    } else {
        speakerPoller_->detach();
    }
    speakerPoller_.reset();
}

int AudioTapRun::run(const std::vector<std::string>& words) {
    if (environment_.installSignalHandlers) {
        installStopHandlers();
        setStopWakeup(&environment_.wakeup);
    }

    // Unusable words are reported before any device work.
    helperArguments_ = parseArguments(words);
    for (const std::string& word : helperArguments_.ignored) {
        writer_.emitStatus(argumentIgnoredRecord(word));
    }

    // Device set-up. A stop requested meanwhile does not interrupt it.
    device_.reset();
    frameBuffer_.emplace(ringCapacitySamples, anchorCapacity, &environment_.wakeup);
    std::variant<CaptureFormat, SetupFailure> opened = device_.open(
        environment_.processID, helperArguments_.microphone ? CaptureSource::microphone
                                                            : CaptureSource::systemAudio);
    if (auto* failure = std::get_if<SetupFailure>(&opened)) return reportErrorAndExit(*failure);
    CaptureFormat& format = std::get<CaptureFormat>(opened);
    ioBlock_.emplace(*frameBuffer_, environment_.hardware, environment_.clocks,
                     helperArguments_.timestamps);
    if (auto failure = device_.start(ioBlock_->block())) return reportErrorAndExit(*failure);
    environment_.hardware.setDeviceListener([this] {
        deviceChanged_.store(true);
        environment_.wakeup.raise();
    });

    // The IO block is filling the ring from here on.
    writer_.emitStatus(readyRecord(helperArguments_, format.startupRate, format.inputChannels));
    startSpeakerPoller();

    output_.emplace(*frameBuffer_, environment_.standardOutput, environment_.clocks,
                    helperArguments_.timestamps, std::move(format.upsampler), format.startupRate);
    Clocks& clocks = environment_.clocks;
    AudioHardware& hardware = environment_.hardware;
    std::uint64_t nextRateCheckAt = clocks.monotonicNanos() + rateCheckIntervalNanos;

    // A reader that closed standard output ends the run like a stop request.
    while (!environment_.shouldStop() && !output_->outputClosed()) {
        if (std::optional<OSStatus> lost = hardware.captureLost()) {
            // What arrived before the loss is still written.
            (void)output_->drainConvertWrite();
            return tovik::reportErrorAndExit(writer_, teardown_, "captureLost", *lost);
        }
        // A changed device is checked at once; otherwise every 500 ms, the next deadline
        // counted from this check, not on a fixed grid.
        if (deviceChanged_.exchange(false) || clocks.monotonicNanos() >= nextRateCheckAt) {
            nextRateCheckAt = clocks.monotonicNanos() + rateCheckIntervalNanos;
            if (std::optional<int> exit = adoptCaptureFormatChange(
                    *output_, hardware, device_.recordedDevice(), writer_, teardown_)) {
                return *exit;
            }
        }
        (void)output_->drainConvertWrite();
        awaitWork(nextRateCheckAt);
    }

    // Whole frames still in the pipeline go out; a partial frame is dropped.
    (void)output_->drainConvertWrite();
    releaseDevice();
    return 0;
}

}  // namespace

int runAudioTap(const std::vector<std::string>& words, AudioTapEnvironment& environment) {
    AudioTapRun run(environment);
    return run.run(words);
}

}  // namespace tovik
