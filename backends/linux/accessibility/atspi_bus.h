#pragma once
#include <dbus/dbus.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "backends/linux/accessibility/dbus_message_ptr.h"

namespace tovik {

// The connection to the AT-SPI accessibility bus and the way every request travels on it.
//
// The bus is found the way every AT-SPI client finds it: at AT_SPI_BUS_ADDRESS when that is
// set, otherwise at the address the org.a11y.Bus service of the session bus gives. Without
// either variable in the environment nothing is tried (libdbus would otherwise try to
// autolaunch a session bus). Every connection is private to this object, ours to close,
// and never ends the process when its bus goes away. No AT-SPI client library is used: it
// would intern every object it ever sees for the life of the process and read one
// attribute of one object per round trip, and loading it (with GLib and Xlib) alone costs
// more than a megabyte of resident memory.
//
// Requests go out in batches: every message of a batch is sent at once and the replies
// are collected as they come (pipelining), so a batch costs about one round trip plus the
// application's work per message. Requests to an application go over its direct
// (peer-to-peer) connection when it offers one, as AT-SPI clients do: that skips the bus
// daemon, which otherwise handles every message twice. A batch ends when every reply is in, or when the bus
// has delivered no reply for the messaging timeout; an application that let a batch time
// out is not asked again until the next poll, so a stopped application costs one timeout
// per poll, not one per request.
//
// Change events of the applications (children changed, name, description or role
// changed) are registered with the AT-SPI registry on connecting and handed to the event
// handler whenever they arrive: while a batch waits, and at beginPoll().
//
// Not thread-safe: after construction, use it from one thread only.
class AtspiBus {
public:
    struct Counters {
        std::uint64_t calls = 0;    // method calls sent
        std::uint64_t batches = 0;  // batches that sent at least one call
        std::uint64_t timeouts = 0; // calls that got no reply in time
        // Time spent in batches, from the first message sent to the last reply taken, and
        // the part of it this thread was running: the rest is waiting on the applications.
        std::chrono::nanoseconds batchTime{0};
        std::chrono::nanoseconds batchThreadTime{0};
    };
    using EventHandler = std::function<void(DBusMessage* signal)>;
    // The events registered with the registry ("window:activate") and the match rules
    // that let them reach this connection.
    struct EventWatch {
        std::vector<std::string> events;
        std::vector<std::string> rules;
    };
    // The change events of cached values (children, name, description, role changed).
    static EventWatch changeEvents();

    AtspiBus();
    explicit AtspiBus(EventWatch watch);
    ~AtspiBus();
    AtspiBus(const AtspiBus&) = delete;
    AtspiBus& operator=(const AtspiBus&) = delete;

    // Starts a poll: delivers the events that arrived since the last call and forgets which
    // applications timed out.
    void beginPoll();
    // Connects when needed (an attempt at most every two seconds) and reports whether the
    // registry of the accessibility bus answers and accessibility is switched on (the
    // org.a11y.Status IsEnabled property of the session bus; on when the bus address came
    // from AT_SPI_BUS_ADDRESS without a session bus).
    bool checkTrusted();
    bool connected() const { return connection_ != nullptr; }
    // Bumped on every new connection: what was learnt on an earlier one is void.
    std::uint64_t connectionGeneration() const { return generation_; }
    // When change events became reliable on this connection (registration plus a settling
    // time); values fetched before then must not be kept across polls.
    std::chrono::steady_clock::time_point eventsReliableSince() const { return eventsSince_; }
    bool eventsRegistered() const { return eventsRegistered_; }

    void setTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds timeout() const { return timeout_; }

    // Sends every message and returns the replies in the same order; an entry is null when
    // its message was null, could not be sent, went to an application that timed out
    // earlier in this poll, or got no reply in time. Error replies are returned as they
    // are (atspi::isReply tells them apart).
    std::vector<DbusMessagePtr> callAll(std::vector<DbusMessagePtr> messages);
    DbusMessagePtr call(DbusMessagePtr message);

    void setEventHandler(EventHandler handler) { eventHandler_ = std::move(handler); }
    const Counters& counters() const { return counters_; }

private:
    struct Peer {
        DBusConnection* connection = nullptr;  // null: the application offers none
        bool answered = false;  // false: asked again next poll
        std::uint64_t lastUsedPoll = 0;
    };
    struct Group {
        DBusConnection* connection = nullptr;
        std::string peer;  // the application of a direct connection; empty for the bus
        std::vector<std::pair<dbus_uint32_t, std::size_t>> waiting;  // (serial, index)
    };

    void connect();
    void disconnect();
    void closePeer(const std::string& busName);
    // The connection a message to `destination` takes; opens the application's direct
    // connection on first use.
    DBusConnection* connectionFor(const char* destination, std::string& peer);
    // Waits for the replies of one group; false when its connection ended.
    bool wait(Group& group, std::vector<DbusMessagePtr>& replies);
    void registerEvents();
    bool accessibilityEnabled();
    // A blocking call on the session bus (at most the messaging timeout); null without a
    // session bus, on an error reply or on a timeout.
    DbusMessagePtr callSession(DbusMessagePtr request);
    // Hands one incoming message to whoever waits for it; returns false once the
    // connection reported its end.
    bool route(DBusMessage* message, std::vector<DbusMessagePtr>& replies,
               std::vector<std::pair<dbus_uint32_t, std::size_t>>& waiting);

    DBusConnection* connection_ = nullptr;
    DBusConnection* sessionBus_ = nullptr;
    std::uint64_t generation_ = 0;
    bool eventsRegistered_ = false;
    std::chrono::steady_clock::time_point eventsSince_{};
    std::chrono::steady_clock::time_point nextConnectAttempt_{};
    std::chrono::milliseconds timeout_{500};
    std::set<std::string> unresponsive_;
    std::map<std::string, Peer> peers_;  // by application bus name
    std::uint64_t poll_ = 0;
    EventHandler eventHandler_;
    EventWatch watch_;
    Counters counters_;
};

}  // namespace tovik
