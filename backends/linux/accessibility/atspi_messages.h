#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backends/linux/accessibility/dbus_message_ptr.h"

namespace tovik {

// One object on the accessibility bus: the bus name of its application and its path.
struct AtspiRef {
    std::string busName;
    std::string path;
    bool operator==(const AtspiRef&) const = default;
};

// The AT-SPI method calls the backend makes, built as D-Bus messages, and readers of their
// replies. A reader answers nothing when the reply is missing, an error, or not of the
// expected signature: the caller counts that as a failed request.
namespace atspi {

inline constexpr const char* registryBusName = "org.a11y.atspi.Registry";
inline constexpr const char* rootPath = "/org/a11y/atspi/accessible/root";

DbusMessagePtr getChildren(const AtspiRef& object);
DbusMessagePtr getRole(const AtspiRef& object);
// All properties of the Accessible interface (name, description, child count, ...).
DbusMessagePtr getAccessibleProperties(const AtspiRef& object);
DbusMessagePtr getAttributes(const AtspiRef& object);
DbusMessagePtr getState(const AtspiRef& object);
// All attributes of a document ("URI" in Chromium, "DocURL" in Firefox, "MimeType", ...).
DbusMessagePtr getDocumentAttributes(const AtspiRef& object);
// The whole text of an object's Text interface (offsets 0 to the end).
DbusMessagePtr getText(const AtspiRef& object);
// The ToolkitName property of an application ("Gecko", "Chromium", "GTK", ...).
DbusMessagePtr getToolkitName(const std::string& busName);
// org.freedesktop.DBus.GetConnectionUnixProcessID of the bus daemon.
DbusMessagePtr getConnectionProcessId(const std::string& busName);
// org.a11y.atspi.Application.GetApplicationBusAddress: the application's direct connection.
DbusMessagePtr getApplicationBusAddress(const std::string& busName);
DbusMessagePtr ping(const std::string& busName, const std::string& path);
DbusMessagePtr registerEvent(const std::string& event);
DbusMessagePtr addMatch(const std::string& rule);
// org.a11y.Status.IsEnabled of the session bus's accessibility bus launcher.
DbusMessagePtr getAccessibilityEnabled();
// org.a11y.Bus.GetAddress of the same launcher: the address of the accessibility bus.
DbusMessagePtr getAccessibilityBusAddress();

bool isReply(DBusMessage* reply);
// An error reply (as opposed to no reply at all).
bool isError(DBusMessage* reply);
std::optional<std::vector<AtspiRef>> readReferences(DBusMessage* reply);
std::optional<std::uint32_t> readUint32(DBusMessage* reply);
std::optional<std::string> readString(DBusMessage* reply);
std::optional<bool> readVariantBoolean(DBusMessage* reply);
std::optional<std::string> readVariantString(DBusMessage* reply);
std::optional<std::map<std::string, std::string>> readStringMap(DBusMessage* reply);
// The state words ("au") as one bit set per state number.
std::optional<std::vector<std::uint32_t>> readStateWords(DBusMessage* reply);
struct AccessibleProperties {
    std::string name;
    std::string description;
};
std::optional<AccessibleProperties> readAccessibleProperties(DBusMessage* reply);

}  // namespace atspi
}  // namespace tovik
