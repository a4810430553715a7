#include "tools/record/linux/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace tovik::record {

namespace {

void writeAll(int descriptor, std::string_view text) {
    while (!text.empty()) {
        const ssize_t put = ::write(descriptor, text.data(), text.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(put));
    }
}

}  // namespace

Console::Console() : terminal_(::isatty(STDOUT_FILENO) == 1) {}

std::size_t Console::columns() const {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

void Console::clearLive() {
    if (!liveShown_) return;
    writeAll(STDOUT_FILENO, "\r\033[K");
    liveShown_ = false;
}

void Console::showLive(const std::string& line) {
    if (!terminal_) return;
    writeAll(STDOUT_FILENO, "\r" + line + "\033[K");
    liveShown_ = true;
}

void Console::endLive() {
    if (!liveShown_) return;
    writeAll(STDOUT_FILENO, "\n");
    liveShown_ = false;
}

void Console::say(std::string_view text) {
    clearLive();
    writeAll(STDOUT_FILENO, std::string(text) + "\n");
}

void Console::warn(std::string_view text) {
    clearLive();
    writeAll(STDERR_FILENO, std::string(text) + "\n");
}

}  // namespace tovik::record
