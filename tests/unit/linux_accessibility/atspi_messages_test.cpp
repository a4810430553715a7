#include "backends/linux/accessibility/atspi_messages.h"

#include <gtest/gtest.h>

namespace tovik {
namespace {

DbusMessagePtr reply() {
    return DbusMessagePtr(dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN));
}

void appendString(DBusMessageIter* iterator, const char* value) {
    dbus_message_iter_append_basic(iterator, DBUS_TYPE_STRING, &value);
}

void appendVariantEntry(DBusMessageIter* dict, const char* key, int type, const void* value) {
    const char signature[2] = {static_cast<char>(type), '\0'};
    DBusMessageIter entry;
    DBusMessageIter variant;
    dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    appendString(&entry, key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
    dbus_message_iter_append_basic(&variant, type, value);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(dict, &entry);
}

TEST(AtspiMessages, ReadsChildReferences) {
    DbusMessagePtr message = reply();
    DBusMessageIter args;
    DBusMessageIter array;
    dbus_message_iter_init_append(message.get(), &args);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "(so)", &array);
    for (const char* path : {"/org/a11y/atspi/accessible/7", "/org/a11y/atspi/accessible/9"}) {
        DBusMessageIter reference;
        const char* bus = ":1.5";
        dbus_message_iter_open_container(&array, DBUS_TYPE_STRUCT, nullptr, &reference);
        dbus_message_iter_append_basic(&reference, DBUS_TYPE_STRING, &bus);
        dbus_message_iter_append_basic(&reference, DBUS_TYPE_OBJECT_PATH, &path);
        dbus_message_iter_close_container(&array, &reference);
    }
    dbus_message_iter_close_container(&args, &array);

    const auto references = atspi::readReferences(message.get());
    ASSERT_TRUE(references.has_value());
    EXPECT_EQ(*references, (std::vector<AtspiRef>{{":1.5", "/org/a11y/atspi/accessible/7"},
                                                  {":1.5", "/org/a11y/atspi/accessible/9"}}));
}

TEST(AtspiMessages, ReadsNameAndDescriptionAmongOtherProperties) {
    DbusMessagePtr message = reply();
    DBusMessageIter args;
    DBusMessageIter dict;
    dbus_message_iter_init_append(message.get(), &args);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
    const dbus_int32_t childCount = 3;
    const char* name = "Ana Lopez, muted, Context menu";
    const char* description = "";
    appendVariantEntry(&dict, "ChildCount", DBUS_TYPE_INT32, &childCount);
    appendVariantEntry(&dict, "Name", DBUS_TYPE_STRING, &name);
    appendVariantEntry(&dict, "Description", DBUS_TYPE_STRING, &description);
    dbus_message_iter_close_container(&args, &dict);

    const auto properties = atspi::readAccessibleProperties(message.get());
    ASSERT_TRUE(properties.has_value());
    EXPECT_EQ(properties->name, name);
    EXPECT_EQ(properties->description, "");
}

TEST(AtspiMessages, AnErrorOrAnotherSignatureIsNoAnswer) {
    DbusMessagePtr error(dbus_message_new(DBUS_MESSAGE_TYPE_ERROR));
    dbus_message_set_error_name(error.get(), "org.freedesktop.DBus.Error.UnknownObject");
    EXPECT_FALSE(atspi::readReferences(error.get()).has_value());
    EXPECT_FALSE(atspi::readStringMap(nullptr).has_value());

    DbusMessagePtr text = reply();
    DBusMessageIter args;
    dbus_message_iter_init_append(text.get(), &args);
    appendString(&args, "not a role");
    EXPECT_FALSE(atspi::readUint32(text.get()).has_value());
    EXPECT_EQ(atspi::readString(text.get()), "not a role");
    // Properties without a name are not an answer to GetAll either.
    DbusMessagePtr empty = reply();
    DBusMessageIter dict;
    dbus_message_iter_init_append(empty.get(), &args);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
    dbus_message_iter_close_container(&args, &dict);
    EXPECT_FALSE(atspi::readAccessibleProperties(empty.get()).has_value());
}

TEST(AtspiMessages, ReadsAttributesAndStateWords) {
    DbusMessagePtr attributes = reply();
    DBusMessageIter args;
    DBusMessageIter dict;
    dbus_message_iter_init_append(attributes.get(), &args);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{ss}", &dict);
    for (const auto& [key, value] : {std::pair{"class", "tile dkjMxf kssMZb"}, std::pair{"tag", "div"}}) {
        DBusMessageIter entry;
        dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        appendString(&entry, key);
        appendString(&entry, value);
        dbus_message_iter_close_container(&dict, &entry);
    }
    dbus_message_iter_close_container(&args, &dict);
    const auto map = atspi::readStringMap(attributes.get());
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->at("class"), "tile dkjMxf kssMZb");

    DbusMessagePtr states = reply();
    DBusMessageIter words;
    dbus_message_iter_init_append(states.get(), &args);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "u", &words);
    for (dbus_uint32_t word : {1u << 17, 0u}) dbus_message_iter_append_basic(&words, DBUS_TYPE_UINT32, &word);
    dbus_message_iter_close_container(&args, &words);
    EXPECT_EQ(atspi::readStateWords(states.get()), (std::vector<std::uint32_t>{1u << 17, 0u}));
}

}  // namespace
}  // namespace tovik
