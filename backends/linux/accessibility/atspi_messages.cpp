#include "backends/linux/accessibility/atspi_messages.h"

#include <cstring>

namespace tovik::atspi {
namespace {

constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";

DbusMessagePtr methodCall(const std::string& destination, const std::string& path,
                          const char* interface, const char* method) {
    return DbusMessagePtr(dbus_message_new_method_call(destination.c_str(), path.c_str(),
                                                       interface, method));
}

DbusMessagePtr withStrings(DbusMessagePtr message, std::initializer_list<const char*> words) {
    if (!message) return message;
    DBusMessageIter args;
    dbus_message_iter_init_append(message.get(), &args);
    for (const char* word : words) {
        if (!dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &word)) return nullptr;
    }
    return message;
}

bool hasSignature(DBusMessage* reply, const char* signature) {
    return isReply(reply) && std::strcmp(dbus_message_get_signature(reply), signature) == 0;
}

// Reads a "(so)" structure at the iterator.
std::optional<AtspiRef> readReference(DBusMessageIter* iterator) {
    if (dbus_message_iter_get_arg_type(iterator) != DBUS_TYPE_STRUCT) return std::nullopt;
    DBusMessageIter fields;
    dbus_message_iter_recurse(iterator, &fields);
    if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_STRING) return std::nullopt;
    const char* busName = nullptr;
    dbus_message_iter_get_basic(&fields, &busName);
    dbus_message_iter_next(&fields);
    if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_OBJECT_PATH) return std::nullopt;
    const char* path = nullptr;
    dbus_message_iter_get_basic(&fields, &path);
    return AtspiRef{busName, path};
}

}  // namespace

DbusMessagePtr getChildren(const AtspiRef& object) {
    return methodCall(object.busName, object.path, accessibleInterface, "GetChildren");
}

DbusMessagePtr getRole(const AtspiRef& object) {
    return methodCall(object.busName, object.path, accessibleInterface, "GetRole");
}

DbusMessagePtr getAccessibleProperties(const AtspiRef& object) {
    return withStrings(methodCall(object.busName, object.path, propertiesInterface, "GetAll"),
                       {accessibleInterface});
}

DbusMessagePtr getAttributes(const AtspiRef& object) {
    return methodCall(object.busName, object.path, accessibleInterface, "GetAttributes");
}

DbusMessagePtr getState(const AtspiRef& object) {
    return methodCall(object.busName, object.path, accessibleInterface, "GetState");
}

DbusMessagePtr getDocumentAttributes(const AtspiRef& object) {
    return methodCall(object.busName, object.path, "org.a11y.atspi.Document", "GetAttributes");
}

DbusMessagePtr getText(const AtspiRef& object) {
    DbusMessagePtr message = methodCall(object.busName, object.path, "org.a11y.atspi.Text", "GetText");
    if (!message) return message;
    const dbus_int32_t start = 0;
    const dbus_int32_t end = -1;
    if (!dbus_message_append_args(message.get(), DBUS_TYPE_INT32, &start, DBUS_TYPE_INT32, &end,
                                  DBUS_TYPE_INVALID)) {
        return nullptr;
    }
    return message;
}

DbusMessagePtr getToolkitName(const std::string& busName) {
    return withStrings(methodCall(busName, rootPath, propertiesInterface, "Get"),
                       {"org.a11y.atspi.Application", "ToolkitName"});
}

DbusMessagePtr getConnectionProcessId(const std::string& busName) {
    return withStrings(methodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "GetConnectionUnixProcessID"),
                       {busName.c_str()});
}

DbusMessagePtr getApplicationBusAddress(const std::string& busName) {
    return methodCall(busName, rootPath, "org.a11y.atspi.Application", "GetApplicationBusAddress");
}

DbusMessagePtr ping(const std::string& busName, const std::string& path) {
    return methodCall(busName, path, "org.freedesktop.DBus.Peer", "Ping");
}

DbusMessagePtr registerEvent(const std::string& event) {
    DbusMessagePtr message = methodCall(registryBusName, "/org/a11y/atspi/registry",
                                        "org.a11y.atspi.Registry", "RegisterEvent");
    if (!message) return message;
    DBusMessageIter args;
    DBusMessageIter properties;
    const char* name = event.c_str();
    const char* anyApplication = "";
    dbus_message_iter_init_append(message.get(), &args);
    if (!dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &name) ||
        !dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &properties) ||
        !dbus_message_iter_close_container(&args, &properties) ||
        !dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &anyApplication)) {
        return nullptr;
    }
    return message;
}

DbusMessagePtr addMatch(const std::string& rule) {
    return withStrings(methodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "AddMatch"),
                       {rule.c_str()});
}

DbusMessagePtr getAccessibilityEnabled() {
    return withStrings(methodCall("org.a11y.Bus", "/org/a11y/bus", propertiesInterface, "Get"),
                       {"org.a11y.Status", "IsEnabled"});
}

DbusMessagePtr getAccessibilityBusAddress() {
    return methodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
}

bool isReply(DBusMessage* reply) {
    return reply != nullptr && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
}

bool isError(DBusMessage* reply) {
    return reply != nullptr && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR;
}

std::optional<std::vector<AtspiRef>> readReferences(DBusMessage* reply) {
    if (!hasSignature(reply, "a(so)")) return std::nullopt;
    DBusMessageIter args;
    DBusMessageIter items;
    dbus_message_iter_init(reply, &args);
    dbus_message_iter_recurse(&args, &items);
    std::vector<AtspiRef> references;
    while (dbus_message_iter_get_arg_type(&items) != DBUS_TYPE_INVALID) {
        std::optional<AtspiRef> reference = readReference(&items);
        if (!reference) return std::nullopt;
        references.push_back(std::move(*reference));
        dbus_message_iter_next(&items);
    }
    return references;
}

std::optional<std::uint32_t> readUint32(DBusMessage* reply) {
    if (!hasSignature(reply, "u")) return std::nullopt;
    DBusMessageIter args;
    dbus_message_iter_init(reply, &args);
    dbus_uint32_t value = 0;
    dbus_message_iter_get_basic(&args, &value);
    return value;
}

std::optional<std::string> readString(DBusMessage* reply) {
    if (!hasSignature(reply, "s")) return std::nullopt;
    DBusMessageIter args;
    dbus_message_iter_init(reply, &args);
    const char* value = nullptr;
    dbus_message_iter_get_basic(&args, &value);
    return std::string(value);
}

std::optional<bool> readVariantBoolean(DBusMessage* reply) {
    if (!hasSignature(reply, "v")) return std::nullopt;
    DBusMessageIter args;
    DBusMessageIter variant;
    dbus_message_iter_init(reply, &args);
    dbus_message_iter_recurse(&args, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_BOOLEAN) return std::nullopt;
    dbus_bool_t value = FALSE;
    dbus_message_iter_get_basic(&variant, &value);
    return value != FALSE;
}

std::optional<std::string> readVariantString(DBusMessage* reply) {
    if (!hasSignature(reply, "v")) return std::nullopt;
    DBusMessageIter args;
    DBusMessageIter variant;
    dbus_message_iter_init(reply, &args);
    dbus_message_iter_recurse(&args, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_STRING) return std::nullopt;
    const char* value = nullptr;
    dbus_message_iter_get_basic(&variant, &value);
    return std::string(value);
}

std::optional<std::map<std::string, std::string>> readStringMap(DBusMessage* reply) {
    if (!hasSignature(reply, "a{ss}")) return std::nullopt;
    DBusMessageIter args;
    DBusMessageIter entries;
    dbus_message_iter_init(reply, &args);
    dbus_message_iter_recurse(&args, &entries);
    std::map<std::string, std::string> map;
    while (dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY) {
        DBusMessageIter entry;
        dbus_message_iter_recurse(&entries, &entry);
        const char* key = nullptr;
        const char* value = nullptr;
        dbus_message_iter_get_basic(&entry, &key);
        dbus_message_iter_next(&entry);
        dbus_message_iter_get_basic(&entry, &value);
        map.emplace(key, value);
        dbus_message_iter_next(&entries);
    }
    return map;
}

std::optional<std::vector<std::uint32_t>> readStateWords(DBusMessage* reply) {
    if (!hasSignature(reply, "au")) return std::nullopt;
    DBusMessageIter args;
    DBusMessageIter words;
    dbus_message_iter_init(reply, &args);
    dbus_message_iter_recurse(&args, &words);
    std::vector<std::uint32_t> states;
    while (dbus_message_iter_get_arg_type(&words) == DBUS_TYPE_UINT32) {
        dbus_uint32_t word = 0;
        dbus_message_iter_get_basic(&words, &word);
        states.push_back(word);
        dbus_message_iter_next(&words);
    }
    return states;
}

std::optional<AccessibleProperties> readAccessibleProperties(DBusMessage* reply) {
    if (!hasSignature(reply, "a{sv}")) return std::nullopt;
    DBusMessageIter args;
    DBusMessageIter entries;
    dbus_message_iter_init(reply, &args);
    dbus_message_iter_recurse(&args, &entries);
    AccessibleProperties properties;
    bool sawName = false;
    while (dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY) {
        DBusMessageIter entry;
        DBusMessageIter variant;
        dbus_message_iter_recurse(&entries, &entry);
        const char* key = nullptr;
        dbus_message_iter_get_basic(&entry, &key);
        dbus_message_iter_next(&entry);
        dbus_message_iter_recurse(&entry, &variant);
        if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_STRING) {
            const char* value = nullptr;
            dbus_message_iter_get_basic(&variant, &value);
            if (std::strcmp(key, "Name") == 0) {
                properties.name = value;
                sawName = true;
            } else if (std::strcmp(key, "Description") == 0) {
                properties.description = value;
            }
        }
        dbus_message_iter_next(&entries);
    }
    if (!sawName) return std::nullopt;
    return properties;
}

}  // namespace tovik::atspi
