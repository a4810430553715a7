#include "tools/record/helper_failure.h"

#include <algorithm>
#include <cctype>

namespace tovik::record {

namespace {

using nlohmann::json;

std::string member(const json& line, const char* key) {
    const auto found = line.find(key);
    if (found == line.end()) return "";
    return found->is_string() ? found->get<std::string>() : found->dump();
}

bool mentions(const std::string& text, const std::string& word) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find(word) != std::string::npos;
}

// An end without a failure line: killed, an unknown status, or stopped too early.
std::optional<Explanation> unexplainedEnd(const std::string& program, const HelperExit& exit,
                                          bool stopAsked) {
    if (exit.signal) {
        return Explanation{program + " was ended by signal " + std::to_string(*exit.signal) +
                               " before it could finish.",
                           "What it recorded until then is kept."};
    }
    const int status = exit.status.value_or(-1);
    if (status == 0) {
        if (stopAsked) return std::nullopt;
        return Explanation{program +
                               " stopped before the recording did (something else stopped "
                               "it).",
                           "What it recorded until then is kept."};
    }
    return Explanation{
        program + " ended with exit status " + std::to_string(status) + " without saying why.",
        "What it recorded until then is kept; the events file holds its last "
        "lines."};
}

}  // namespace

std::optional<Explanation> explainAudioTapEnd(const std::optional<json>& errorLine,
                                              const HelperExit& exit, bool stopAsked) {
    if (!errorLine) return unexplainedEnd("tovik-audio-tap", exit, stopAsked);
    const std::string stage = member(*errorLine, "stage");
    const std::string status = member(*errorLine, "status");
    const std::string code = " (stage \"" + stage + "\", libpulse error " + status + ")";
    if (stage == "unusableSampleRate") {
        return Explanation{
            "tovik-audio-tap cannot read the output device's sample rate" + code + ".",
            member(*errorLine, "message")};
    }
    if (stage == "captureLost") {
        const std::string what = status == "12"
                                     ? "The last sound output device went away while recording"
                                     : "The sound server went away while recording";
        return Explanation{what + code + ".",
                           "The audio ends there; the rest of the recording is silent. Check "
                           "the sound server with `pactl info` before the next recording."};
    }
    if (stage == "defaultOutputDevice" || stage == "defaultOutputUID") {
        return Explanation{"tovik-audio-tap found no sound server to record" + code + ".",
                           "Start PulseAudio or PipeWire's pulse server in this session (for "
                           "example `systemctl --user start pipewire-pulse`) and check that "
                           "`pactl info` answers. Without one the recording has no sound."};
    }
    return Explanation{"tovik-audio-tap could not start capturing the sound output" + code + ".",
                       "Check the sound server with `pactl info`; the recording has no sound."};
}

std::optional<Explanation> explainMicrophoneTapEnd(const std::optional<json>& errorLine,
                                                   const HelperExit& exit, bool stopAsked,
                                                   bool started) {
    const std::string check =
        "Check the inputs with `pactl list short sources`: a microphone is a source whose name "
        "does not end in \".monitor\"; `pactl set-default-source NAME` chooses it.";
    if (!errorLine) {
        std::optional<Explanation> why = unexplainedEnd("The microphone's tovik-audio-tap", exit, stopAsked);
        if (why && started) why->advice = "The \"You\" track is silent from then on.";
        return why;
    }
    const std::string stage = member(*errorLine, "stage");
    const std::string code =
        " (stage \"" + stage + "\", libpulse error " + member(*errorLine, "status") + ")";
    if (stage == "defaultInputDevice") {
        return Explanation{"Your voice is not recorded: no microphone was found" + code + ".",
                           check};
    }
    if (started) {
        return Explanation{"The microphone went away while recording" + code + ".",
                           "The recording goes on; the \"You\" track is silent from then on. " +
                               check};
    }
    return Explanation{"Your voice is not recorded: the microphone could not be opened" + code +
                           ".",
                       check};
}

std::optional<Explanation> explainWindowTapEnd(const std::optional<json>& failureEvent,
                                               const HelperExit& exit, bool stopAsked) {
    if (!failureEvent) return unexplainedEnd("tovik-window-tap", exit, stopAsked);
    const std::string event = member(*failureEvent, "event");
    const std::string detail = member(*failureEvent, "detail");
    const std::string because = detail.empty() ? "" : " (" + detail + ")";
    if (event == "no-sources" && mentions(detail, "wayland")) {
        return Explanation{
            "This is a Wayland desktop that tovik-window-tap does not record yet" + because + ".",
            "The recording has sound and speakers but no video. To record the "
            "window too, log into an X11 session (or GNOME or KDE Plasma, which are "
            "recorded on Wayland too)."};
    }
    if (event == "no-sources") {
        return Explanation{"tovik-window-tap found no window to record" + because + ".",
                           "Open the window to record and start again."};
    }
    if (event == "permission-error") {
        return Explanation{"tovik-window-tap may not record this desktop" + because + ".",
                           "Run tovik-record inside your desktop session: on X11, DISPLAY must "
                           "name its display and the X server must let this user in; on GNOME, "
                           "the session bus must be reachable (DBUS_SESSION_BUS_ADDRESS) and "
                           "the screen cast allowed; on KDE Plasma, WAYLAND_DISPLAY must name "
                           "KWin's socket and the window tap's desktop file must be installed "
                           "(the detail says where)."};
    }
    if (event == "no-frontmost-window") {
        return Explanation{"No window was in front when the recording began.",
                           "Click the window to record and start again."};
    }
    if (event == "no-displays") {
        return Explanation{"The X server reports no monitor to record on" + because + ".",
                           "Check the display with `xrandr`."};
    }
    if (event == "stream-failed") {
        return Explanation{"Window capture broke off" + because + ".",
                           "The video ends there, its last picture held to the end of the "
                           "recording."};
    }
    if (event == "start-writing-failed" || event == "finalize-failed") {
        return Explanation{"tovik-window-tap's video encoder failed" + because + ".",
                           "The video holds what was encoded before the failure."};
    }
    return Explanation{"tovik-window-tap ended with \"" + event + "\"" + because + ".",
                       "The events file holds its lines."};
}

Explanation explainNoSpeakerAccess() {
    return {"Speakers: the accessibility bus gives no access, so no speaker's name can be read.",
            "Switch accessibility on (`gsettings set org.gnome.desktop.interface "
            "toolkit-accessibility true`, or `busctl --user set-property org.a11y.Bus "
            "/org/a11y/bus org.a11y.Status IsEnabled b true`), then restart the browser if it "
            "is Chrome, Chromium, Edge, Brave or Vivaldi (Firefox follows at once); the "
            "recording goes on without names until then."};
}

}  // namespace tovik::record
