// Poll duration of the speaker poller on a real browser, against a plain libatspi walk of
// the same page. Started by bench/speakers_peer.sh, which brings up the browser:
//   speakers_peer poller <browser pid> <polls> <interval-ms>
//       full polls of the speaker poller (trust check, application lookups, both window
//       finders, the Meet reader) over the AT-SPI backend, as the program runs them;
//       prints each poll's duration and AT-SPI calls, the last state line and roster size
//   speakers_peer walk <browser pid> <walks>
//       the same reads the Meet reader makes, with libatspi's getters, every walk starting
//       from an empty cache: one D-Bus round trip per getter, the way a plain client reads
//
// Both print one line per poll: "<ms> <calls> <batches>" (the walk's calls are its getter
// calls, each one batch), then a summary line starting with "#". The poller adds the time
// its batches took and the part of it the poller's thread ran ("<batch-ms> <batch-cpu-ms>"):
// the difference is the time spent waiting on the browser.
#include <atspi/atspi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backends/linux/accessibility/atspi_accessibility.h"
#include "backends/linux/accessibility/atspi_running_apps.h"
#include "backends/linux/system/system_clocks.h"
#include "core/speakers/speaker_poller.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int runPoller(int polls, int intervalMs) {
    tovik::AtspiBus bus;
    tovik::AtspiTree tree(bus);
    tovik::AtspiAccessibility accessibility(tree);
    tovik::AtspiRunningApps runningApps(tree);
    tovik::SystemClocks clocks;
    std::string lastState;
    std::size_t lastRoster = 0;
    auto poller = std::make_shared<tovik::SpeakerPoller>(
        intervalMs,
        tovik::SpeakerPollerServices{
            accessibility, runningApps, clocks,
            [&](const tovik::StatusRecord& record) {
                if (record.value("type", "") == "speaker-state") lastState = record.dump();
                if (record.value("type", "") == "speaker-roster") lastRoster = record["participants"].size();
            },
            [] { return false; }, nullptr});
    accessibility.setMessagingTimeout(0.5f);
    for (int i = 0; i < polls; ++i) {
        const tovik::AtspiBus::Counters before = bus.counters();
        const auto start = Clock::now();
        poller->poll();
        const double ms = msSince(start);
        const tovik::AtspiBus::Counters after = bus.counters();
        const auto inMs = [](std::chrono::nanoseconds time) {
            return std::chrono::duration<double, std::milli>(time).count();
        };
        std::printf("%.2f %llu %llu %.2f %.2f\n", ms, static_cast<unsigned long long>(after.calls - before.calls),
                    static_cast<unsigned long long>(after.batches - before.batches),
                    inMs(after.batchTime - before.batchTime),
                    inMs(after.batchThreadTime - before.batchThreadTime));
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    }
    std::printf("# last roster: %zu participants; last state: %s\n", lastRoster, lastState.c_str());
    return 0;
}

// The Meet reader's reads through libatspi, each getter one uncached round trip.
class PlainWalk {
public:
    std::size_t calls = 0;
    std::size_t tiles = 0;

    void collect(AtspiAccessible* element, int depth) {
        if (depth > 60) return;
        const std::vector<std::string> classes = classList(element);
        if (std::find(classes.begin(), classes.end(), "dkjMxf") != classes.end()) {
            bool icon = false;
            bool self = false;
            readTile(element, 0, icon, self);
            ++tiles;
            return;
        }
        eachChild(element, [&](AtspiAccessible* child) { collect(child, depth + 1); });
    }

private:
    std::vector<std::string> classList(AtspiAccessible* element) {
        ++calls;
        GHashTable* attributes = atspi_accessible_get_attributes(element, nullptr);
        std::vector<std::string> names;
        if (attributes == nullptr) return names;
        if (const char* value = static_cast<const char*>(g_hash_table_lookup(attributes, "class"))) {
            gchar** words = g_strsplit_set(value, " \t\n", -1);
            for (gchar** word = words; *word != nullptr; ++word) {
                if (**word != '\0') names.emplace_back(*word);
            }
            g_strfreev(words);
        }
        g_hash_table_unref(attributes);
        return names;
    }

    template <typename Visit>
    void eachChild(AtspiAccessible* element, Visit visit) {
        ++calls;
        const gint count = atspi_accessible_get_child_count(element, nullptr);
        for (gint i = 0; i < count; ++i) {
            ++calls;
            AtspiAccessible* child = atspi_accessible_get_child_at_index(element, i, nullptr);
            if (child == nullptr) continue;
            visit(child);
            visited.push_back(child);
        }
    }

public:
    // libatspi keeps what it read in its objects: forget it, so the next walk reads again.
    ~PlainWalk() {
        for (AtspiAccessible* element : visited) {
            atspi_accessible_clear_cache(element);
            g_object_unref(element);
        }
    }

private:
    std::vector<AtspiAccessible*> visited;

    void readTile(AtspiAccessible* element, int depth, bool& icon, bool& self) {
        if (depth > 12) return;
        ++calls;
        const AtspiRole role = atspi_accessible_get_role(element, nullptr);
        if (role == ATSPI_ROLE_STATIC) {
            ++calls;
            g_free(atspi_accessible_get_name(element, nullptr));
        }
        if (!icon) {
            const std::vector<std::string> classes = classList(element);
            icon = std::find(classes.begin(), classes.end(), "FTMc0c") != classes.end();
        }
        if (!self && role != ATSPI_ROLE_STATIC) {
            calls += 2;
            g_free(atspi_accessible_get_description(element, nullptr));
            gchar* name = atspi_accessible_get_name(element, nullptr);
            self = name != nullptr && std::strcmp(name, "Backgrounds and effects") == 0;
            g_free(name);
        }
        eachChild(element, [&](AtspiAccessible* child) { readTile(child, depth + 1, icon, self); });
    }
};

AtspiAccessible* applicationOf(int processId) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    const gint count = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (application == nullptr) continue;
        if (static_cast<int>(atspi_accessible_get_process_id(application, nullptr)) == processId) {
            g_object_unref(desktop);
            return application;
        }
        g_object_unref(application);
    }
    g_object_unref(desktop);
    return nullptr;
}

int runWalk(int processId, int walks) {
    if (atspi_init() > 1) {
        std::fprintf(stderr, "no accessibility bus\n");
        return 1;
    }
    atspi_set_timeout(500, -1);
    // libatspi handles change events while it waits for a reply, and a handler that makes a
    // request of its own can deadlock it (a nested dispatch). The walk needs no events.
    for (const char* member : {"ChildrenChanged", "PropertyChange", "StateChanged"}) {
        const std::string rule =
            std::string("type='signal',interface='org.a11y.atspi.Event.Object',member='") + member + "'";
        dbus_bus_remove_match(atspi_get_a11y_bus(), rule.c_str(), nullptr);
    }
    for (const char* member : {"AddAccessible", "RemoveAccessible"}) {
        const std::string rule =
            std::string("type='signal',interface='org.a11y.atspi.Cache',member='") + member + "'";
        dbus_bus_remove_match(atspi_get_a11y_bus(), rule.c_str(), nullptr);
    }
    dbus_bus_remove_match(atspi_get_a11y_bus(),
                          "type='signal', interface='org.freedesktop.DBus', member='NameOwnerChanged'",
                          nullptr);
    AtspiAccessible* application = applicationOf(processId);
    if (application == nullptr) {
        std::fprintf(stderr, "no application with pid %d\n", processId);
        return 1;
    }
    std::size_t tiles = 0;
    for (int i = 0; i < walks; ++i) {
        PlainWalk walk;
        const auto start = Clock::now();
        // The Meet window: the frames whose title starts with "Meet".
        walk.calls += 1;
        const gint count = atspi_accessible_get_child_count(application, nullptr);
        for (gint k = 0; k < count; ++k) {
            walk.calls += 2;
            AtspiAccessible* frame = atspi_accessible_get_child_at_index(application, k, nullptr);
            if (frame == nullptr) continue;
            gchar* title = atspi_accessible_get_name(frame, nullptr);
            if (title != nullptr && std::strncmp(title, "Meet", 4) == 0) walk.collect(frame, 0);
            g_free(title);
            atspi_accessible_clear_cache(frame);
            g_object_unref(frame);
        }
        std::printf("%.2f %zu %zu\n", msSince(start), walk.calls, walk.calls);
        std::fflush(stdout);
        tiles = walk.tiles;
    }
    std::printf("# %zu tiles\n", tiles);
    g_object_unref(application);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "poller" && argc > 4) return runPoller(std::atoi(argv[3]), std::atoi(argv[4]));
    if (mode == "walk" && argc > 3) return runWalk(std::atoi(argv[2]), std::atoi(argv[3]));
    std::fprintf(stderr, "usage: %s poller <pid> <polls> <interval-ms> | walk <pid> <walks>\n", argv[0]);
    return 64;
}
