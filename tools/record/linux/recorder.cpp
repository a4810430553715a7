#include "tools/record/linux/recorder.h"

#include <poll.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "tools/inspect/json_line.h"
#include "tools/record/audio_tap_state.h"
#include "tools/record/event_journal.h"
#include "tools/record/exit_status.h"
#include "tools/record/helper_failure.h"
#include "tools/record/level_meter.h"
#include "tools/record/linux/child_process.h"
#include "tools/record/linux/console.h"
#include "tools/record/linux/file_access.h"
#include "tools/record/linux/helper_locator.h"
#include "tools/record/linux/inbound_queue.h"
#include "tools/record/linux/movie_assembly.h"
#include "tools/record/linux/stop_signals.h"
#include "tools/record/linux/stream_readers.h"
#include "tools/record/linux/wall_clock.h"
#include "tools/record/output_paths.h"
#include "tools/record/status_text.h"
#include "tools/record/window_tap_state.h"

namespace tovik::record {

namespace {

constexpr const char* audioTapName = "tovik-audio-tap";
constexpr const char* windowTapName = "tovik-window-tap";
// How the microphone's audio tap is named in the events file.
constexpr const char* microphoneTapLabel = "tovik-audio-tap --microphone";

// How long the file waits to learn which tracks it has (a helper that neither starts nor
// fails by then is left out of it).
constexpr std::int64_t beginWaitMs = 10'000;
// How long the helpers get to finish after SIGTERM before they are killed.
constexpr std::int64_t stopWaitMs = 15'000;
constexpr std::int64_t liveIntervalMs = 250;
constexpr std::int64_t progressIntervalMs = 5'000;
// What the stream readers may hold for the main loop before they wait.
constexpr std::size_t queueBoundBytes = 32u << 20;

std::string defaultOutput() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return defaultMovieName({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                             local.tm_min, local.tm_sec});
}

// One helper program and what is known about its run.
struct HelperRun {
    HelperRun(const char* program, const char* label) : name(program), label(label) {}
    explicit HelperRun(const char* program) : HelperRun(program, program) {}

    const char* name;   // the program
    const char* label;  // how its lines are marked in the events file
    std::optional<ChildProcess> process;
    bool outputEnded = true;
    bool linesEnded = true;
    std::optional<HelperExit> exit;
    std::int64_t exitMs = 0;
    bool reported = false;  // its end has been dealt with

    bool done() const { return outputEnded && linesEnded && (exit || !process); }
};

class Recorder {
  public:
    explicit Recorder(const RecordOptions& options) : options_(options) {}

    int run();

  private:
    bool startHelper(HelperRun& helper, const std::vector<std::string>& arguments,
                     HelperPipes& pipes);
    void handle(Inbound& item);
    void handleLine(const LineArrived& line);
    void handleSignal(int number);
    void collectExits();
    void helperDone(HelperRun& helper);
    void beginWhenKnown();
    void requestStop(const std::string& why);
    void abandon();
    void showStatus(bool force);
    StatusSnapshot snapshot();
    void reportFailure(const std::optional<Explanation>& explanation);
    int finish();
    std::int64_t nextWakeMs() const;

    RecordOptions options_;
    OutputPaths paths_;
    Console console_;
    std::optional<OutputFiles> files_;
    std::unique_ptr<MovieAssembly> assembly_;
    HelperRun audio_{audioTapName};
    HelperRun window_{windowTapName};
    HelperRun microphone_{audioTapName, microphoneTapLabel};
    AudioTapState audioState_;
    AudioTapState microphoneState_;
    WindowTapState windowState_;
    LevelMeter meter_;
    LevelMeter microphoneMeter_;
    bool helperFailed_ = false;
    bool noAccessTold_ = false;
    bool microphoneUnsupported_ = false;  // the audio tap found cannot record a microphone
    bool stopAsked_ = false;
    bool abandoned_ = false;
    std::optional<std::int64_t> stopWallMs_;
    std::int64_t startMono_ = 0;
    std::int64_t stopMono_ = 0;
    std::int64_t lastStatusMono_ = 0;

    HelperRun* helpers_[3] = {&audio_, &window_, &microphone_};
    HelperRun& helperFor(Helper helper) {
        return helper == Helper::audioTap ? audio_
                                          : (helper == Helper::windowTap ? window_ : microphone_);
    }
};

bool Recorder::startHelper(HelperRun& helper, const std::vector<std::string>& arguments,
                           HelperPipes& pipes) {
    const std::optional<std::string> program = locateHelper(helper.name);
    if (!program) {
        console_.warn(std::string("tovik-record: ") + helper.name +
                      " was found neither beside tovik-record nor on PATH; the recording goes "
                      "on without it.");
        helperFailed_ = true;
        return false;
    }
    auto started = ChildProcess::start(*program, arguments);
    if (auto* problem = std::get_if<std::string>(&started)) {
        console_.warn("tovik-record: " + *problem + "; the recording goes on without it.");
        helperFailed_ = true;
        return false;
    }
    auto& child = std::get<ChildProcess::Started>(started);
    helper.process.emplace(std::move(child.process));
    helper.outputEnded = false;
    helper.linesEnded = false;
    pipes = {child.output, child.lines};
    return true;
}

int Recorder::run() {
    paths_ = outputPathsFor(options_.output.value_or(defaultOutput()));
    auto created = createOutputFiles(paths_, options_.speakers);
    if (auto* problem = std::get_if<std::string>(&created)) {
        console_.warn("tovik-record: " + *problem);
        return exitFileError;
    }
    files_.emplace(std::move(std::get<OutputFiles>(created)));

    StopSignals signals;
    std::signal(SIGPIPE, SIG_IGN);
    InboundQueue queue(queueBoundBytes);

    const std::int64_t originMs = wallClockMs();
    startMono_ = monotonicMs();
    files_->events.append(journalRecording(originMs, "started", paths_.movie));
    assembly_ = std::make_unique<MovieAssembly>(originMs, *files_, options_.speakers,
                                                options_.microphone);

    std::vector<std::string> audioArguments{"--timestamps"};
    if (options_.speakers) audioArguments.push_back("--speakers");
    HelperPipes audioPipes, windowPipes, microphonePipes;
    startHelper(audio_, audioArguments, audioPipes);
    startHelper(window_, {}, windowPipes);
    // The microphone is not a reason to fail: without it the recording is today's.
    const bool failedBefore = helperFailed_;
    if (options_.microphone) startHelper(microphone_, {"--microphone", "--timestamps"}, microphonePipes);
    helperFailed_ = failedBefore;
    if (!audio_.process && !window_.process) {
        removeFile(paths_.movie);
        removeFile(paths_.speakers);
        console_.warn(
            "tovik-record: nothing can be recorded; install the helpers beside "
            "tovik-record or on PATH.");
        return exitHelperFailed;
    }

    console_.say("Recording to " + paths_.movie +
                 (options_.seconds ? " for " + std::to_string(*options_.seconds) + " s"
                                   : std::string(" until Ctrl-C")) +
                 ".");
    {
        StreamReaders readers(queue, audioPipes, windowPipes, microphonePipes);
        while (!(audio_.done() && window_.done() && microphone_.done())) {
            pollfd waits[2] = {{queue.readyDescriptor(), POLLIN, 0},
                               {signals.descriptor(), POLLIN, 0}};
            const std::int64_t wait =
                std::clamp<std::int64_t>(nextWakeMs() - monotonicMs(), 0, 1000);
            ::poll(waits, 2, static_cast<int>(wait));
            for (int number = signals.next(); number != 0; number = signals.next()) {
                if (number == SIGCHLD) continue;
                handleSignal(number);
                if (abandoned_) signals.stopHandling();
            }
            for (Inbound& item : queue.takeAll()) handle(item);
            collectExits();
            beginWhenKnown();
            const std::int64_t now = monotonicMs();
            if (!stopAsked_ && options_.seconds && now - startMono_ >= *options_.seconds * 1000) {
                requestStop("");
            }
            if (stopAsked_ && !abandoned_ && now - stopMono_ >= stopWaitMs) {
                console_.warn("tovik-record: the helpers did not stop within " +
                              std::to_string(stopWaitMs / 1000) + " s; they are killed.");
                abandon();
            }
            if (!assembly_->advance(wallClockMs())) break;
            for (const std::string& note : assembly_->takeNotes())
                console_.warn("tovik-record: " + note);
            showStatus(false);
        }
        if (!assembly_->problem().empty()) {
            // The file cannot be written: the helpers are stopped, their output unread.
            for (HelperRun* helper : helpers_) {
                if (helper->process) helper->process->signal(SIGTERM);
            }
            queue.close();
            for (HelperRun* helper : helpers_) {
                if (helper->process) helper->process->kill();
            }
        }
    }
    return finish();
}

std::int64_t Recorder::nextWakeMs() const {
    const std::int64_t interval = console_.terminal() ? liveIntervalMs : progressIntervalMs;
    std::int64_t next =
        std::min(lastStatusMono_ + interval, monotonicMs() + MovieAssembly::fragmentMs / 4);
    if (options_.seconds && !stopAsked_)
        next = std::min(next, startMono_ + *options_.seconds * 1000);
    return next;
}

void Recorder::handle(Inbound& item) {
    if (auto* frame = std::get_if<AudioFrameArrived>(&item)) {
        if (frame->helper == Helper::microphoneTap) {
            if (microphoneUnsupported_) return;
            microphoneMeter_.add(frame->frame.samples);
            assembly_->addMicrophoneFrame(frame->frame);
        } else {
            meter_.add(frame->frame.samples);
            assembly_->addAudioFrame(frame->frame);
        }
    } else if (auto* segment = std::get_if<SegmentArrived>(&item)) {
        assembly_->addSegment(std::move(segment->record));
    } else if (auto* line = std::get_if<LineArrived>(&item)) {
        handleLine(*line);
    } else {
        const auto& ended = std::get<StreamEnded>(item);
        HelperRun& helper = helperFor(ended.helper);
        (ended.lines ? helper.linesEnded : helper.outputEnded) = true;
        if (!ended.problem.empty()) {
            console_.warn(std::string("tovik-record: the ") + helper.name + " " +
                          (&helper == &microphone_ ? "microphone's " : "") +
                          (ended.lines ? "status lines" : "output") +
                          " broke off: " + ended.problem + ".");
        }
    }
}

void Recorder::handleLine(const LineArrived& line) {
    files_->events.append(journalLine(line.arrivalMs, helperFor(line.helper).label, line.text));
    nlohmann::json object;
    if (!line.complete || inspect::parseCompactObject(line.text, object)) return;
    if (line.helper == Helper::windowTap) {
        windowState_.addLine(object);
        return;
    }
    if (line.helper == Helper::microphoneTap) {
        // A tovik-audio-tap from before the microphone would record the loudspeakers
        // instead: it is stopped, and the recording is the one without the microphone.
        if (object.value("type", "") == "argumentIgnored" &&
            object.value("argument", "") == "--microphone" && !microphoneUnsupported_) {
            microphoneUnsupported_ = true;
            if (microphone_.process) microphone_.process->signal(SIGTERM);
        }
        microphoneState_.addLine(object);
        return;
    }
    const AudioTapState::Change change = audioState_.addLine(object);
    if (change == AudioTapState::Change::speakerPoll) {
        const SpeakerPoll& poll = *audioState_.lastPoll();
        assembly_->addSpeakerPoll(poll);
        if (poll.windowState == "no-access" && !noAccessTold_) {
            noAccessTold_ = true;
            const Explanation why = explainNoSpeakerAccess();
            console_.warn("tovik-record: " + why.what + "\n  " + why.advice);
        }
    }
}

void Recorder::handleSignal(int number) {
    if (!stopAsked_) {
        requestStop(number == SIGHUP ? "the terminal went away" : "");
    } else if (!abandoned_) {
        console_.warn("tovik-record: stopping now; the last moments are not waited for.");
        abandon();
    }
}

void Recorder::requestStop(const std::string& why) {
    stopAsked_ = true;
    stopWallMs_ = wallClockMs();
    stopMono_ = monotonicMs();
    for (HelperRun* helper : helpers_) {
        if (helper->process) helper->process->signal(SIGTERM);
    }
    console_.say("Stopping" + (why.empty() ? std::string() : " (" + why + ")") +
                 ": finishing the file (Ctrl-C again to stop at once).");
}

void Recorder::abandon() {
    abandoned_ = true;
    for (HelperRun* helper : helpers_) {
        if (helper->process) helper->process->kill();
    }
}

void Recorder::collectExits() {
    for (HelperRun* helper : helpers_) {
        if (helper->process && !helper->exit) {
            if (std::optional<HelperExit> exit = helper->process->poll()) {
                helper->exit = exit;
                helper->exitMs = wallClockMs();
                files_->events.append(
                    journalExit(helper->exitMs, helper->label, exit->status, exit->signal));
            }
        }
        if (!helper->reported && helper->process && helper->done()) helperDone(*helper);
    }
}

// A helper whose process has ended and whose two pipes are read to their ends.
void Recorder::helperDone(HelperRun& helper) {
    helper.reported = true;
    const bool audio = &helper == &audio_;
    if (audio) assembly_->audioTapEnded(helper.exitMs);
    if (&helper == &microphone_) {
        assembly_->microphoneTapEnded();
        if (abandoned_) return;
        if (microphoneUnsupported_) {
            console_.warn(
                "tovik-record: Your voice is not recorded: the tovik-audio-tap found cannot "
                "record a microphone.\n  Install tovik-audio-tap from the same release as "
                "tovik-record.");
            return;
        }
        // No microphone at all is this machine's way, not a failure: the recording is the
        // one without it, and the user is told once.
        std::optional<Explanation> why = explainMicrophoneTapEnd(
            microphoneState_.failure(), *helper.exit, stopAsked_, microphoneState_.ready());
        if (!why) return;
        if (microphoneState_.ready()) {
            reportFailure(why);
        } else {
            console_.warn("tovik-record: " + why->what + "\n  " + why->advice);
        }
        return;
    }
    if (abandoned_) return;
    const HelperExit exit = *helper.exit;
    std::optional<Explanation> why =
        audio ? explainAudioTapEnd(audioState_.failure(), exit, stopAsked_)
              : explainWindowTapEnd(windowState_.failure(), exit, stopAsked_);
    reportFailure(why);
}

void Recorder::reportFailure(const std::optional<Explanation>& explanation) {
    if (!explanation) return;
    helperFailed_ = true;
    console_.warn("tovik-record: " + explanation->what + "\n  " + explanation->advice);
}

void Recorder::beginWhenKnown() {
    if (assembly_->begun() || !assembly_->problem().empty()) return;
    // Each helper has either shown what it records or is gone.
    const bool audioKnown = audioState_.ready() || audio_.done();
    const bool videoKnown = assembly_->videoKnown() || window_.done();
    const bool microphoneReady = microphoneState_.ready() && !microphoneUnsupported_;
    const bool microphoneKnown = microphoneReady || microphone_.done();
    const bool waitedEnough = monotonicMs() - startMono_ >= beginWaitMs;
    if ((audioKnown && videoKnown && microphoneKnown) || waitedEnough)
        assembly_->begin(audioState_.ready(), microphoneReady);
}

StatusSnapshot Recorder::snapshot() {
    StatusSnapshot status;
    status.elapsedMs = monotonicMs() - startMono_;
    status.levelDb = meter_.takePeakDb();
    status.sound = audio_.process && !audio_.exit;
    using Microphone = StatusSnapshot::Microphone;
    status.microphoneDb = microphoneMeter_.takePeakDb();
    if (!options_.microphone) {
        status.microphone = Microphone::off;
    } else {
        status.microphone = microphone_.process && !microphone_.exit && !microphone_.done() &&
                                    !microphoneUnsupported_
                                ? Microphone::on
                                : Microphone::gone;
    }
    status.window = windowState_.app();
    status.paused = windowState_.paused();
    status.video = window_.process && !window_.exit;
    status.speaking =
        audioState_.lastPoll() ? audioState_.lastPoll()->speaking : std::vector<std::string>{};
    status.bytesWritten = assembly_->bytesWritten();
    return status;
}

void Recorder::showStatus(bool force) {
    const std::int64_t now = monotonicMs();
    const std::int64_t interval = console_.terminal() ? liveIntervalMs : progressIntervalMs;
    if (!force && now - lastStatusMono_ < interval) return;
    lastStatusMono_ = now;
    if (stopAsked_) return;
    if (console_.terminal()) {
        console_.showLive(liveStatusLine(snapshot(), console_.columns() - 1));
    } else if (force || now - startMono_ >= interval) {
        console_.say(progressLine(snapshot()));
    }
}

int Recorder::finish() {
    console_.endLive();
    for (HelperRun* helper : helpers_) {
        if (!helper->reported && helper->process) helperDone(*helper);
    }
    const bool finished = assembly_->finish(stopWallMs_);
    files_->events.append(journalRecording(wallClockMs(), "ended", paths_.movie));
    files_->events.sync();
    for (const std::string& note : assembly_->takeNotes()) console_.warn("tovik-record: " + note);

    const RecordingSummary summary = assembly_->summary();
    if (!finished) {
        console_.warn("tovik-record: " + assembly_->problem() + ". " + paths_.movie +
                      " plays up to the last part written.");
        return exitFileError;
    }
    if (!assembly_->recordedAnything()) {
        removeFile(paths_.movie);
        if (options_.speakers) removeFile(paths_.speakers);
        console_.warn("tovik-record: nothing was recorded. The helpers' lines are in " +
                      paths_.events + ".");
        return abandoned_ ? exitAbandoned : exitHelperFailed;
    }

    std::string tracks;
    auto add = [&](const std::string& track) { tracks += (tracks.empty() ? "" : ", ") + track; };
    if (summary.video) add("video (" + std::to_string(summary.pictures) + " pictures)");
    if (summary.audio && summary.microphone) {
        add(std::string("sound: Meeting, Others") +
            (summary.audioFrames > 0 ? "" : " (silent)") + ", You" +
            (summary.microphoneFrames > 0 ? "" : " (silent)"));
    } else if (summary.audio) {
        add(summary.audioFrames > 0 ? "sound" : "silence (no sound was recorded)");
    }
    if (summary.captions) add("speakers (" + joinNames(summary.speakers) + ")");
    console_.say("Recorded " + formatElapsed(summary.durationMs) + " into " + paths_.movie + " (" +
                 formatBytes(summary.bytes) + "): " + tracks + ".");
    if (summary.placement.gaps > 0) {
        console_.say("  The sound had " + std::to_string(summary.placement.gaps) +
                     " gap(s), filled with silence.");
    }
    if (options_.speakers) console_.say("  " + paths_.speakers + ": who spoke when");
    console_.say("  " + paths_.events + ": the helpers' status and event lines");
    if (abandoned_) return exitAbandoned;
    return helperFailed_ ? exitHelperFailed : exitRecorded;
}

}  // namespace

int runRecorder(const RecordOptions& options) { return Recorder(options).run(); }

}  // namespace tovik::record
