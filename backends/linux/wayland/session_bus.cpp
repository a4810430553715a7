#include "backends/linux/wayland/session_bus.h"

#include <cstdlib>

namespace tovik {

std::unique_ptr<SessionBus> SessionBus::open(std::string& error) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || *address == '\0') {
        error = "no session bus: DBUS_SESSION_BUS_ADDRESS is unset";
        return nullptr;
    }
    dbus_threads_init_default();
    DBusError failure;
    dbus_error_init(&failure);
    DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SESSION, &failure);
    if (connection == nullptr) {
        error = std::string("no session bus at ") + address + ": " +
                (failure.message ? failure.message : "cannot connect");
        dbus_error_free(&failure);
        return nullptr;
    }
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    return std::unique_ptr<SessionBus>(new SessionBus(connection));
}

SessionBus::~SessionBus() {
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
}

bool SessionBus::connected() const { return dbus_connection_get_is_connected(connection_); }

DbusMessagePtr SessionBus::call(DbusMessagePtr request, std::string& error,
                                std::chrono::milliseconds timeout) {
    if (!request) {
        error = "out of memory";
        return nullptr;
    }
    DBusError failure;
    dbus_error_init(&failure);
    DbusMessagePtr reply(dbus_connection_send_with_reply_and_block(
        connection_, request.get(), static_cast<int>(timeout.count()), &failure));
    if (!reply) {
        error = std::string(failure.name ? failure.name : "org.freedesktop.DBus.Error.Failed") +
                ": " + (failure.message ? failure.message : "no reply");
    }
    dbus_error_free(&failure);
    return reply;
}

bool SessionBus::nameHasOwner(const std::string& name) {
    DBusError failure;
    dbus_error_init(&failure);
    const bool owned = dbus_bus_name_has_owner(connection_, name.c_str(), &failure);
    dbus_error_free(&failure);
    return owned;
}

void SessionBus::addMatch(const std::string& rule) {
    dbus_bus_add_match(connection_, rule.c_str(), nullptr);  // no wait for the reply
}

}  // namespace tovik
