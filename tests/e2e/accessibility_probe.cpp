// A manual probe of the AT-SPI backend, for a running accessibility bus (see
// scripts/env/accessibility and scripts/env/chromium):
//   accessibility_probe apps
//       the applications on the bus, and the processes RunningApps gives for Chrome and
//       Teams
//   accessibility_probe tree <pid> [polls] [interval-ms] [all]
//       every poll: the application's windows and the tree below each, with the mapped
//       attributes of every element (printed on the first poll, or on all with "all"),
//       then the time the poll took and its AT-SPI requests (calls, batches)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "backends/linux/accessibility/atspi_accessibility.h"
#include "backends/linux/accessibility/atspi_running_apps.h"
#include "backends/linux/accessibility/process_info.h"

namespace {

using namespace tovik;

std::string describe(const AXCopyResult& result) {
    if (result.code != kAXErrorSuccess) {
        char code[32];
        std::snprintf(code, sizeof code, "(%d)", static_cast<int>(result.code));
        return code;
    }
    switch (result.value.kind) {
        case AXValue::Kind::text: {
            std::string quoted(1, '"');
            quoted += result.value.text;
            return quoted + '"';
        }
        case AXValue::Kind::boolean:
            return result.value.boolean ? "true" : "false";
        case AXValue::Kind::texts: {
            std::string joined = "[";
            for (const std::string& word : result.value.texts) joined += (joined.size() > 1 ? " " : "") + word;
            return joined + "]";
        }
        case AXValue::Kind::elements:
            return std::to_string(result.value.elements.size()) + " elements";
        default:
            return "?";
    }
}

std::size_t walk(Accessibility& accessibility, const AXUIElement& element, int depth, bool print) {
    std::string line(static_cast<std::size_t>(depth) * 2, ' ');
    for (const char* attribute : {"AXRole", "AXTitle", "AXValue", "AXDescription", "AXDOMClassList"}) {
        AXCopyResult result = accessibility.copyAttributeValue(element, attribute);
        if (result.code == kAXErrorNoValue || result.code == kAXErrorAttributeUnsupported) continue;
        if (result.value.kind == AXValue::Kind::text && result.value.text.empty()) continue;
        line += std::string(attribute + 2) + "=" + describe(result) + " ";
    }
    if (print) std::printf("%s\n", line.c_str());
    AXCopyResult children = accessibility.copyAttributeValue(element, "AXChildren");
    std::size_t count = 1;
    if (depth >= 70) return count;
    for (const AXUIElement& child : children.value.elements) count += walk(accessibility, child, depth + 1, print);
    return count;
}

int listApplications(AtspiTree& tree) {
    if (!tree.beginPoll()) {
        std::printf("not trusted (no accessibility bus, or accessibility is off)\n");
        return 1;
    }
    AtspiRunningApps running(tree);
    for (const AtspiTree::Application& application : tree.applications().value_or(std::vector<AtspiTree::Application>{})) {
        std::printf("%s \"%s\" pid %d (%s)\n", application.busName.c_str(), application.name.c_str(),
                    application.processId, processExecutableName(application.processId).c_str());
    }
    for (const char* identifier : {"com.google.Chrome", "com.microsoft.teams2"}) {
        std::printf("%s:", identifier);
        for (const RunningProcess& process : running.runningApplications(identifier)) {
            std::printf(" %d%s", process.processIdentifier, process.isTerminated ? " (terminated)" : "");
        }
        std::printf("\n");
    }
    return 0;
}

int probeTree(AtspiTree& tree, std::int32_t processId, int polls, int intervalMs, bool printAll) {
    AtspiAccessibility accessibility(tree);
    accessibility.setMessagingTimeout(0.5f);
    const AXUIElement application = accessibility.createApplication(processId);
    for (int poll = 0; poll < polls; ++poll) {
        const auto started = std::chrono::steady_clock::now();
        const AtspiBus::Counters before = tree.bus().counters();
        if (!accessibility.isProcessTrusted()) {
            std::printf("poll %d: not trusted\n", poll);
        } else {
            const bool print = poll == 0 || printAll;
            if (poll == 0) accessibility.setAttributeValue(application, "AXManualAccessibility", true);
            AXCopyResult windows = accessibility.copyAttributeValue(application, "AXWindows");
            std::size_t objects = 0;
            for (const AXUIElement& window : windows.value.elements) {
                if (print) {
                    std::printf("window %s minimized=%s document=%s\n",
                                describe(accessibility.copyAttributeValue(window, "AXTitle")).c_str(),
                                describe(accessibility.copyAttributeValue(window, "AXMinimized")).c_str(),
                                describe(accessibility.copyAttributeValue(window, "AXDocument")).c_str());
                }
                objects += walk(accessibility, window, 1, print);
            }
            const AtspiBus::Counters after = tree.bus().counters();
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            std::printf("poll %d: %zu windows, %zu elements, %.1f ms, %llu calls in %llu batches, %llu timeouts, %zu cached\n",
                        poll, windows.value.elements.size(), objects, ms,
                        static_cast<unsigned long long>(after.calls - before.calls),
                        static_cast<unsigned long long>(after.batches - before.batches),
                        static_cast<unsigned long long>(after.timeouts - before.timeouts), tree.cachedObjects());
        }
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    tovik::AtspiBus bus;
    tovik::AtspiTree tree(bus);
    if (command == "apps") return listApplications(tree);
    if (command == "tree" && argc > 2) {
        return probeTree(tree, std::atoi(argv[2]), argc > 3 ? std::atoi(argv[3]) : 1,
                         argc > 4 ? std::atoi(argv[4]) : 200, argc > 5 && std::string(argv[5]) == "all");
    }
    std::fprintf(stderr, "usage: %s apps | tree <pid> [polls] [interval-ms] [all]\n", argv[0]);
    return 64;
}
