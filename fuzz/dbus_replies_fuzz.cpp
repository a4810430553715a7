// Arbitrary bodies of D-Bus method replies through the readers of the replies that
// accessibility applications and Mutter send: references, numbers, strings, attribute
// maps, state words, accessible properties and DisplayConfig's current state.
//
// The first byte picks the reply's signature (one the readers expect, or, past the list,
// a signature taken from the input up to a NUL byte); the rest is the body. The message is
// put together in the wire format and handed to libdbus's reader, which validates it as it
// does every message a peer sends, so the readers see exactly what a peer could send.
#include <dbus/dbus.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "backends/linux/accessibility/atspi_messages.h"
#include "backends/linux/gnome/display_config_reply.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

const char* const signatures[] = {
    "a(so)", "u", "s", "v", "a{ss}", "au", "a{sv}",
    "ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv}",
};

void pad(std::string& bytes, std::size_t alignment) {
    while (bytes.size() % alignment != 0) bytes.push_back('\0');
}

void putU32(std::string& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
}

// A little-endian method return to serial 1 with the given signature and body.
std::string methodReturn(const std::string& signature, const std::string& body) {
    std::string bytes = {'l', DBUS_MESSAGE_TYPE_METHOD_RETURN, 0, 1};
    putU32(bytes, static_cast<std::uint32_t>(body.size()));
    putU32(bytes, 2);  // serial
    putU32(bytes, 0);  // header fields' length, set below
    const std::size_t fieldsStart = bytes.size();
    bytes += {DBUS_HEADER_FIELD_REPLY_SERIAL, 1, 'u', 0};
    putU32(bytes, 1);
    pad(bytes, 8);
    bytes += {DBUS_HEADER_FIELD_SIGNATURE, 1, 'g', 0};
    bytes.push_back(static_cast<char>(signature.size()));
    bytes += signature;
    bytes.push_back('\0');
    const auto fieldsLength = static_cast<std::uint32_t>(bytes.size() - fieldsStart);
    for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<char>(fieldsLength >> (8 * i));
    pad(bytes, 8);
    return bytes + body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string signature;
    std::string body;
    constexpr std::size_t known = sizeof signatures / sizeof signatures[0];
    if (data[0] < known) {
        signature = signatures[data[0]];
        body = input;
    } else {
        const std::size_t end = input.find('\0');
        if (end == std::string::npos || end > 255) return 0;
        signature = input.substr(0, end);
        body = input.substr(end + 1);
    }
    const std::string wire = methodReturn(signature, body);
    DBusError error;
    dbus_error_init(&error);
    tovik::DbusMessagePtr reply(
        dbus_message_demarshal(wire.data(), static_cast<int>(wire.size()), &error));
    dbus_error_free(&error);
    if (!reply) return 0;

    using namespace tovik::atspi;
    if (const auto references = readReferences(reply.get())) {
        for (const tovik::AtspiRef& reference : *references) check(!reference.path.empty());
    }
    (void)readUint32(reply.get());
    (void)readString(reply.get());
    (void)readVariantBoolean(reply.get());
    (void)readStringMap(reply.get());
    (void)readStateWords(reply.get());
    (void)readAccessibleProperties(reply.get());

    std::string why;
    if (const auto monitor = tovik::primaryMonitorSize(reply.get(), why)) {
        // A size the window tap can make a canvas of: even and within a screen's reach.
        check(monitor->width >= 2 && monitor->height >= 2);
        check(monitor->width % 2 == 0 && monitor->height % 2 == 0);
        check(monitor->width <= tovik::maxLogicalSide && monitor->height <= tovik::maxLogicalSide);
    } else {
        check(!why.empty());
    }
    return 0;
}
