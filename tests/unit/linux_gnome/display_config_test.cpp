#include "backends/linux/gnome/display_config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tovik {
namespace {

// A monitor of a GetCurrentState reply: its connector and modes (width, height, current).
struct Mode {
    int width, height;
    bool current;
};
struct Monitor {
    std::string connector;
    std::vector<Mode> modes;
};
// A logical monitor: scale, primary, and the connectors of the monitors it shows.
struct Logical {
    double scale;
    bool primary;
    std::vector<std::string> connectors;
};

void appendString(DBusMessageIter* it, const std::string& text) {
    const char* value = text.c_str();
    dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &value);
}

void appendSpec(DBusMessageIter* it, const std::string& connector) {
    DBusMessageIter spec;
    dbus_message_iter_open_container(it, DBUS_TYPE_STRUCT, nullptr, &spec);
    for (const std::string& part : {connector, std::string("MetaProducts Inc."),
                                    std::string("MetaMonitor"), std::string("0x123456")}) {
        appendString(&spec, part);
    }
    dbus_message_iter_close_container(it, &spec);
}

// a{sv}, with "is-current" => true when `current`.
void appendProperties(DBusMessageIter* it, bool current) {
    DBusMessageIter dict;
    dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "{sv}", &dict);
    auto entry = [&](const char* key, bool flag) {
        DBusMessageIter pair, variant;
        dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &pair);
        appendString(&pair, key);
        dbus_message_iter_open_container(&pair, DBUS_TYPE_VARIANT, "b", &variant);
        dbus_bool_t value = flag;
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &value);
        dbus_message_iter_close_container(&pair, &variant);
        dbus_message_iter_close_container(&dict, &pair);
    };
    entry("is-preferred", true);  // another flag first: only "is-current" counts
    if (current) entry("is-current", true);
    dbus_message_iter_close_container(it, &dict);
}

DbusMessagePtr currentState(const std::vector<Monitor>& monitors,
                            const std::vector<Logical>& logicals) {
    DbusMessagePtr reply(dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN));
    DBusMessageIter args, list;
    dbus_message_iter_init_append(reply.get(), &args);
    dbus_uint32_t serial = 7;
    dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &serial);

    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "((ssss)a(siiddada{sv})a{sv})",
                                     &list);
    for (const Monitor& monitor : monitors) {
        DBusMessageIter entry, modes;
        dbus_message_iter_open_container(&list, DBUS_TYPE_STRUCT, nullptr, &entry);
        appendSpec(&entry, monitor.connector);
        dbus_message_iter_open_container(&entry, DBUS_TYPE_ARRAY, "(siiddada{sv})", &modes);
        for (const Mode& mode : monitor.modes) {
            DBusMessageIter fields, scales;
            dbus_message_iter_open_container(&modes, DBUS_TYPE_STRUCT, nullptr, &fields);
            appendString(&fields, std::to_string(mode.width) + "x" + std::to_string(mode.height));
            dbus_int32_t width = mode.width, height = mode.height;
            double refresh = 60, preferredScale = 1, supported = 1;
            dbus_message_iter_append_basic(&fields, DBUS_TYPE_INT32, &width);
            dbus_message_iter_append_basic(&fields, DBUS_TYPE_INT32, &height);
            dbus_message_iter_append_basic(&fields, DBUS_TYPE_DOUBLE, &refresh);
            dbus_message_iter_append_basic(&fields, DBUS_TYPE_DOUBLE, &preferredScale);
            dbus_message_iter_open_container(&fields, DBUS_TYPE_ARRAY, "d", &scales);
            dbus_message_iter_append_basic(&scales, DBUS_TYPE_DOUBLE, &supported);
            dbus_message_iter_close_container(&fields, &scales);
            appendProperties(&fields, mode.current);
            dbus_message_iter_close_container(&modes, &fields);
        }
        dbus_message_iter_close_container(&entry, &modes);
        appendProperties(&entry, false);
        dbus_message_iter_close_container(&list, &entry);
    }
    dbus_message_iter_close_container(&args, &list);

    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "(iiduba(ssss)a{sv})", &list);
    for (const Logical& logical : logicals) {
        DBusMessageIter entry, specs;
        dbus_message_iter_open_container(&list, DBUS_TYPE_STRUCT, nullptr, &entry);
        dbus_int32_t x = 0, y = 0;
        double scale = logical.scale;
        dbus_uint32_t transform = 0;
        dbus_bool_t primary = logical.primary;
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_INT32, &x);
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_INT32, &y);
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_DOUBLE, &scale);
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_UINT32, &transform);
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_BOOLEAN, &primary);
        dbus_message_iter_open_container(&entry, DBUS_TYPE_ARRAY, "(ssss)", &specs);
        for (const std::string& connector : logical.connectors) appendSpec(&specs, connector);
        dbus_message_iter_close_container(&entry, &specs);
        appendProperties(&entry, false);
        dbus_message_iter_close_container(&list, &entry);
    }
    dbus_message_iter_close_container(&args, &list);
    appendProperties(&args, false);
    return reply;
}

TEST(DisplayConfig, PrimaryMonitorsLogicalSize) {
    struct Case {
        const char* name;
        std::vector<Monitor> monitors;
        std::vector<Logical> logicals;
        int width, height;
    };
    const Case cases[] = {
        {"one monitor at scale 1", {{"Meta-0", {{1920, 1080, true}}}}, {{1, true, {"Meta-0"}}},
         1920, 1080},
        {"HiDPI at scale 2", {{"eDP-1", {{3840, 2160, true}}}}, {{2, true, {"eDP-1"}}}, 1920, 1080},
        {"fractional scale", {{"eDP-1", {{2880, 1620, true}}}}, {{1.5, true, {"eDP-1"}}}, 1920,
         1080},
        // 1366 / 1.25 = 1092.8 and 768 / 1.25 = 614.4: each to the nearest even number.
        {"odd logical sides", {{"eDP-1", {{1366, 768, true}}}}, {{1.25, true, {"eDP-1"}}}, 1092,
         614},
        {"the current mode, not the first",
         {{"DP-1", {{3840, 2160, false}, {2560, 1440, true}, {1280, 720, false}}}},
         {{1, true, {"DP-1"}}},
         2560,
         1440},
        {"the primary of two logical monitors",
         {{"eDP-1", {{2880, 1800, true}}}, {"DP-2", {{2560, 1440, true}}}},
         {{2, false, {"eDP-1"}}, {1, true, {"DP-2"}}},
         2560,
         1440},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DbusMessagePtr reply = currentState(c.monitors, c.logicals);
        std::string error;
        const std::optional<LogicalSize> size = primaryMonitorSize(reply.get(), error);
        ASSERT_TRUE(size.has_value()) << error;
        EXPECT_EQ(size->width, c.width);
        EXPECT_EQ(size->height, c.height);
    }
}

TEST(DisplayConfig, NoSizeWithoutAPrimaryMonitorInItsCurrentMode) {
    struct Case {
        const char* name;
        std::vector<Monitor> monitors;
        std::vector<Logical> logicals;
    };
    const Case cases[] = {
        {"no primary", {{"Meta-0", {{1920, 1080, true}}}}, {{1, false, {"Meta-0"}}}},
        {"no current mode", {{"Meta-0", {{1920, 1080, false}}}}, {{1, true, {"Meta-0"}}}},
        {"a primary of an unknown monitor", {{"Meta-0", {{1920, 1080, true}}}},
         {{1, true, {"Meta-1"}}}},
        {"a scale of 0", {{"Meta-0", {{1920, 1080, true}}}}, {{0, true, {"Meta-0"}}}},
        {"no monitors at all", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DbusMessagePtr reply = currentState(c.monitors, c.logicals);
        std::string error;
        EXPECT_FALSE(primaryMonitorSize(reply.get(), error).has_value());
        EXPECT_EQ(error, "Mutter's DisplayConfig names no primary monitor with a current mode");
    }
}

// The window tap makes its canvas of this size: a scale or mode no screen has must not
// make it allocate gigabytes.
TEST(DisplayConfig, NoSizeBeyondAnyScreen) {
    struct Case {
        const char* name;
        Mode mode;
        double scale;
    };
    const Case cases[] = {
        {"a scale near 0", {1920, 1080, true}, 1e-4},
        {"a scale so small the division overflows", {1920, 1080, true}, 1e-310},
        {"a mode wider than any screen", {40000, 1080, true}, 1},
        {"a mode taller than any screen", {1920, 40000, true}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DbusMessagePtr reply = currentState({{"Meta-0", {c.mode}}}, {{c.scale, true, {"Meta-0"}}});
        std::string error;
        EXPECT_FALSE(primaryMonitorSize(reply.get(), error).has_value());
        EXPECT_TRUE(error.starts_with("Mutter's DisplayConfig gives the primary monitor a size of"))
            << error;
    }
    // A 16K screen is still one.
    DbusMessagePtr reply = currentState({{"DP-1", {{15360, 8640, true}}}}, {{1, true, {"DP-1"}}});
    std::string error;
    const std::optional<LogicalSize> size = primaryMonitorSize(reply.get(), error);
    ASSERT_TRUE(size.has_value()) << error;
    EXPECT_EQ(size->width, 15360);
}

TEST(DisplayConfig, AReplyOfAnotherFormIsNotRead) {
    DbusMessagePtr reply(dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN));
    dbus_uint32_t serial = 1;
    dbus_message_append_args(reply.get(), DBUS_TYPE_UINT32, &serial, DBUS_TYPE_INVALID);
    std::string error;
    EXPECT_FALSE(primaryMonitorSize(reply.get(), error).has_value());
    EXPECT_EQ(error, "Mutter's DisplayConfig answered in an unknown form");
}

}  // namespace
}  // namespace tovik
