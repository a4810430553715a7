#pragma once
#include <dbus/dbus.h>

#include <memory>

namespace tovik {

struct DbusMessageUnref {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};

// An owned D-Bus message (one reference).
using DbusMessagePtr = std::unique_ptr<DBusMessage, DbusMessageUnref>;

}  // namespace tovik
