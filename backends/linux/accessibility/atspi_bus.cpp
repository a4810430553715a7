#include "backends/linux/accessibility/atspi_bus.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <utility>

#include "backends/linux/accessibility/atspi_messages.h"

namespace tovik {
namespace {

std::chrono::nanoseconds threadTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

using Clock = std::chrono::steady_clock;

constexpr auto reconnectInterval = std::chrono::seconds(2);
// The registry tells the applications about a new listener by a signal; changes made
// before an application handled it are not reported.
constexpr auto eventSettlingTime = std::chrono::seconds(1);

// The events that tell when a cached value went stale.
constexpr const char* watchedEvents[] = {
    "object:children-changed",
    "object:property-change:accessible-name",
    "object:property-change:accessible-description",
    "object:property-change:accessible-role",
    "object:text-changed",
};
constexpr const char* eventRules[] = {
    "type='signal',interface='org.a11y.atspi.Event.Object',member='ChildrenChanged'",
    "type='signal',interface='org.a11y.atspi.Event.Object',member='PropertyChange'",
    "type='signal',interface='org.a11y.atspi.Event.Object',member='TextChanged'",
};

bool environmentHas(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Closes and releases a private connection.
void closeConnection(DBusConnection*& connection) {
    if (connection == nullptr) return;
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    connection = nullptr;
}

}  // namespace

AtspiBus::AtspiBus() : AtspiBus(changeEvents()) {}

AtspiBus::AtspiBus(EventWatch watch) : watch_(std::move(watch)) {
    dbus_threads_init_default();
}

AtspiBus::~AtspiBus() {
    disconnect();
}

void AtspiBus::setTimeout(std::chrono::milliseconds timeout) {
    timeout_ = std::max(timeout, std::chrono::milliseconds(1));
}

void AtspiBus::beginPoll() {
    unresponsive_.clear();
    ++poll_;
    // Direct connections carry only replies; late ones are read and dropped here, and a
    // connection unused for a while is closed.
    std::vector<std::string> idle;
    for (auto& [busName, peer] : peers_) {
        if (peer.lastUsedPoll + 50 < poll_ || (peer.connection == nullptr && !peer.answered) ||
            (peer.connection != nullptr && !dbus_connection_get_is_connected(peer.connection))) {
            idle.push_back(busName);
            continue;
        }
        if (peer.connection == nullptr) continue;
        dbus_connection_read_write(peer.connection, 0);
        while (DBusMessage* message = dbus_connection_pop_message(peer.connection)) {
            dbus_message_unref(message);
        }
    }
    for (const std::string& busName : idle) closePeer(busName);
    if (connection_ == nullptr) return;
    std::vector<DbusMessagePtr> none;
    std::vector<std::pair<dbus_uint32_t, std::size_t>> waiting;
    dbus_connection_read_write(connection_, 0);
    while (DBusMessage* message = dbus_connection_pop_message(connection_)) {
        if (!route(message, none, waiting)) break;
    }
    if (connection_ != nullptr && !dbus_connection_get_is_connected(connection_)) disconnect();
}

bool AtspiBus::checkTrusted() {
    if (connection_ != nullptr && !dbus_connection_get_is_connected(connection_)) disconnect();
    if (connection_ == nullptr && Clock::now() >= nextConnectAttempt_) {
        nextConnectAttempt_ = Clock::now() + reconnectInterval;
        connect();
    }
    if (connection_ == nullptr) return false;
    DbusMessagePtr reply = call(atspi::ping(atspi::registryBusName, "/org/a11y/atspi/registry"));
    if (!atspi::isReply(reply.get())) return false;
    return accessibilityEnabled();
}

void AtspiBus::connect() {
    const bool viaSession = environmentHas("DBUS_SESSION_BUS_ADDRESS");
    const bool addressGiven = environmentHas("AT_SPI_BUS_ADDRESS");
    if (!viaSession && !addressGiven) return;
    DBusError error;
    dbus_error_init(&error);
    if (viaSession) {
        sessionBus_ = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
        dbus_error_free(&error);
        if (sessionBus_ != nullptr) dbus_connection_set_exit_on_disconnect(sessionBus_, FALSE);
    }
    std::optional<std::string> address;
    if (addressGiven) {
        address = std::getenv("AT_SPI_BUS_ADDRESS");
    } else {
        address = atspi::readString(callSession(atspi::getAccessibilityBusAddress()).get());
    }
    if (!address || address->empty()) {
        disconnect();
        return;
    }
    connection_ = dbus_connection_open_private(address->c_str(), &error);
    dbus_error_free(&error);
    if (connection_ == nullptr) {
        disconnect();
        return;
    }
    dbus_connection_set_exit_on_disconnect(connection_, FALSE);
    if (!dbus_bus_register(connection_, &error)) {
        dbus_error_free(&error);
        disconnect();
        return;
    }
    ++generation_;
    registerEvents();
}

AtspiBus::EventWatch AtspiBus::changeEvents() {
    return EventWatch{{std::begin(watchedEvents), std::end(watchedEvents)},
                      {std::begin(eventRules), std::end(eventRules)}};
}

void AtspiBus::registerEvents() {
    std::vector<DbusMessagePtr> messages;
    for (const std::string& rule : watch_.rules) messages.push_back(atspi::addMatch(rule));
    for (const std::string& event : watch_.events) messages.push_back(atspi::registerEvent(event));
    std::vector<DbusMessagePtr> replies = callAll(std::move(messages));
    eventsRegistered_ = std::all_of(replies.begin(), replies.end(), [](const DbusMessagePtr& reply) {
        return atspi::isReply(reply.get());
    });
    eventsSince_ = Clock::now() + eventSettlingTime;
}

void AtspiBus::disconnect() {
    while (!peers_.empty()) closePeer(peers_.begin()->first);
    closeConnection(connection_);
    closeConnection(sessionBus_);
    eventsRegistered_ = false;
}

bool AtspiBus::accessibilityEnabled() {
    if (sessionBus_ == nullptr) return !environmentHas("DBUS_SESSION_BUS_ADDRESS");
    DbusMessagePtr reply = callSession(atspi::getAccessibilityEnabled());
    if (!dbus_connection_get_is_connected(sessionBus_)) {
        disconnect();
        return false;
    }
    return atspi::readVariantBoolean(reply.get()).value_or(false);
}

DbusMessagePtr AtspiBus::callSession(DbusMessagePtr request) {
    if (sessionBus_ == nullptr || !request) return nullptr;
    DBusError error;
    dbus_error_init(&error);
    DbusMessagePtr reply(dbus_connection_send_with_reply_and_block(
        sessionBus_, request.get(), static_cast<int>(timeout_.count()), &error));
    dbus_error_free(&error);
    return reply;
}

DbusMessagePtr AtspiBus::call(DbusMessagePtr message) {
    std::vector<DbusMessagePtr> messages;
    messages.push_back(std::move(message));
    return std::move(callAll(std::move(messages)).front());
}

DBusConnection* AtspiBus::connectionFor(const char* destination, std::string& peer) {
    peer.clear();
    // Applications have unique names (":1.5"); the registry and the bus daemon do not.
    if (destination == nullptr || destination[0] != ':') return connection_;
    auto found = peers_.find(destination);
    if (found == peers_.end()) {
        // Until the address is known, requests (this one included) take the bus.
        found = peers_.emplace(destination, Peer{}).first;
        DbusMessagePtr reply = call(atspi::getApplicationBusAddress(destination));
        std::optional<std::string> address = atspi::readString(reply.get());
        found->second.answered = atspi::isReply(reply.get());
        if (address && !address->empty()) {
            DBusError error;
            dbus_error_init(&error);
            found->second.connection = dbus_connection_open_private(address->c_str(), &error);
            dbus_error_free(&error);
            if (found->second.connection != nullptr) {
                dbus_connection_set_exit_on_disconnect(found->second.connection, FALSE);
            }
        }
    }
    found->second.lastUsedPoll = poll_;
    if (found->second.connection == nullptr) return connection_;
    peer = destination;
    return found->second.connection;
}

void AtspiBus::closePeer(const std::string& busName) {
    auto found = peers_.find(busName);
    if (found == peers_.end()) return;
    closeConnection(found->second.connection);
    peers_.erase(found);
}

std::vector<DbusMessagePtr> AtspiBus::callAll(std::vector<DbusMessagePtr> messages) {
    std::vector<DbusMessagePtr> replies(messages.size());
    if (connection_ == nullptr) return replies;
    // Where each message goes. Opening a direct connection asks the bus, so this is
    // settled before anything of this batch is sent: that request must not pick up the
    // replies meant for this batch.
    std::vector<std::pair<DBusConnection*, std::string>> routes(messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (!messages[i]) continue;
        const char* destination = dbus_message_get_destination(messages[i].get());
        if (destination != nullptr && unresponsive_.count(destination) > 0) continue;
        routes[i].first = connectionFor(destination, routes[i].second);
        if (connection_ == nullptr) return replies;  // the bus went away meanwhile
    }
    const Clock::time_point started = Clock::now();
    const std::chrono::nanoseconds startedThreadTime = threadTime();
    std::vector<Group> groups;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        DBusConnection* connection = routes[i].first;
        if (connection == nullptr) continue;
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const Group& g) { return g.connection == connection; });
        if (group == groups.end()) group = groups.insert(groups.end(), Group{connection, routes[i].second, {}});
        dbus_uint32_t serial = 0;
        if (!dbus_connection_send(connection, messages[i].get(), &serial)) continue;
        group->waiting.emplace_back(serial, i);
    }
    bool busOpen = true;
    for (Group& group : groups) {
        if (group.waiting.empty()) continue;
        counters_.calls += group.waiting.size();
        ++counters_.batches;
        const bool open = wait(group, replies);
        for (const auto& [serial, index] : group.waiting) {
            ++counters_.timeouts;
            if (const char* destination = dbus_message_get_destination(messages[index].get())) {
                unresponsive_.insert(destination);
            }
        }
        if (!open && group.peer.empty()) {
            busOpen = false;
            break;  // disconnect() below closes the direct connections of later groups
        }
        if (!open) closePeer(group.peer);
    }
    if (!groups.empty()) {
        counters_.batchTime += Clock::now() - started;
        counters_.batchThreadTime += threadTime() - startedThreadTime;
    }
    if (!busOpen) disconnect();
    return replies;
}

bool AtspiBus::wait(Group& group, std::vector<DbusMessagePtr>& replies) {
    std::sort(group.waiting.begin(), group.waiting.end());
    // The group waits as long as replies keep coming, each gap at most the timeout.
    auto deadline = Clock::now() + timeout_;
    while (!group.waiting.empty()) {
        const std::size_t before = group.waiting.size();
        while (DBusMessage* message = dbus_connection_pop_message(group.connection)) {
            if (!route(message, replies, group.waiting)) return false;
        }
        if (group.waiting.size() < before) deadline = Clock::now() + timeout_;
        if (group.waiting.empty()) break;
        if (!dbus_connection_get_is_connected(group.connection)) return false;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        dbus_connection_read_write(group.connection, static_cast<int>(left.count()));
    }
    // Replies that arrive later are dropped by route(): their serials are no longer awaited.
    return true;
}

bool AtspiBus::route(DBusMessage* message, std::vector<DbusMessagePtr>& replies,
                     std::vector<std::pair<dbus_uint32_t, std::size_t>>& waiting) {
    DbusMessagePtr owned(message);
    const int type = dbus_message_get_type(message);
    if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) {
        const dbus_uint32_t serial = dbus_message_get_reply_serial(message);
        auto found = std::lower_bound(waiting.begin(), waiting.end(),
                                      std::make_pair(serial, std::size_t{0}));
        if (found != waiting.end() && found->first == serial) {
            replies[found->second] = std::move(owned);
            waiting.erase(found);
        }
        // Otherwise a late reply to a batch that gave up on it: dropped.
        return true;
    }
    if (type == DBUS_MESSAGE_TYPE_SIGNAL) {
        if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected")) return false;
        if (eventHandler_) eventHandler_(message);
    }
    return true;
}

}  // namespace tovik
