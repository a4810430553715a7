#include "backends/linux/kde/window_names.h"

#include <array>

#include "backends/linux/wayland/desktop_entry.h"

namespace tovik {

std::optional<std::string> captionApplicationPart(std::string_view caption) {
    // KDE applications put an em dash between the document and the application.
    constexpr std::array<std::string_view, 3> separators{" \u2014 ", " \u2013 ", " - "};
    for (std::string_view separator : separators) {
        const std::size_t at = caption.rfind(separator);
        if (at == std::string_view::npos) continue;
        std::string_view part = caption.substr(at + separator.size());
        while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
        if (part.empty()) continue;
        return std::string(part);
    }
    return std::nullopt;
}

std::string applicationNameOf(const std::string& applicationId, std::string_view caption) {
    if (auto name = desktopFileName(applicationId)) return *name;
    if (auto part = captionApplicationPart(caption)) return *part;
    return applicationId;
}

}  // namespace tovik
