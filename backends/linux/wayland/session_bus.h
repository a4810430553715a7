#pragma once
#include <dbus/dbus.h>

#include <chrono>
#include <memory>
#include <string>

#include "backends/linux/accessibility/dbus_message_ptr.h"

namespace tovik {

// A private connection to the session bus (never ends the process when the bus goes
// away), with blocking calls. Not thread-safe: one thread uses it.
class SessionBus {
  public:
    // Fails, with why, when DBUS_SESSION_BUS_ADDRESS is unset or the bus does not answer.
    static std::unique_ptr<SessionBus> open(std::string& error);
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    DBusConnection* get() const { return connection_; }
    bool connected() const;
    // The reply, or null with the error's name and message in error.
    DbusMessagePtr call(DbusMessagePtr request, std::string& error,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5));
    bool nameHasOwner(const std::string& name);
    void addMatch(const std::string& rule);

  private:
    explicit SessionBus(DBusConnection* connection) : connection_(connection) {}
    DBusConnection* connection_;
};

}  // namespace tovik
