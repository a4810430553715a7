#include "tests/unit/linux_accessibility/fake_atspi_bus.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace tovik::testing {
namespace {

constexpr const char* registryName = "org.a11y.atspi.Registry";
constexpr const char* rootPath = "/org/a11y/atspi/accessible/root";
constexpr std::uint32_t showingState = 25;

// Starts `dbus-daemon --session` on a fresh address; its pid and address, or -1.
pid_t startDaemon(std::string& address) {
    int output[2];
    if (pipe(output) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        dup2(output[1], STDOUT_FILENO);
        // Its complaints (no rights to raise the file limit) are no concern of the tests.
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) dup2(quiet, STDERR_FILENO);
        close(output[0]);
        close(output[1]);
        execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
               "--print-address=1", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(output[1]);
    char buffer[512];
    std::string line;
    ssize_t got = 0;
    while (line.find('\n') == std::string::npos && (got = read(output[0], buffer, sizeof buffer)) > 0) {
        line.append(buffer, static_cast<std::size_t>(got));
    }
    close(output[0]);
    if (child < 0 || line.find('\n') == std::string::npos) {
        if (child > 0) {
            kill(child, SIGTERM);
            waitpid(child, nullptr, 0);
        }
        return -1;
    }
    address = line.substr(0, line.find('\n'));
    return child;
}

void appendString(DBusMessageIter* iterator, const std::string& text) {
    const char* value = text.c_str();
    dbus_message_iter_append_basic(iterator, DBUS_TYPE_STRING, &value);
}

void appendReference(DBusMessageIter* array, const std::string& busName, const std::string& path) {
    DBusMessageIter fields;
    dbus_message_iter_open_container(array, DBUS_TYPE_STRUCT, nullptr, &fields);
    appendString(&fields, busName);
    const char* objectPath = path.c_str();
    dbus_message_iter_append_basic(&fields, DBUS_TYPE_OBJECT_PATH, &objectPath);
    dbus_message_iter_close_container(array, &fields);
}

void appendStringVariant(DBusMessageIter* iterator, const std::string& text) {
    DBusMessageIter variant;
    dbus_message_iter_open_container(iterator, DBUS_TYPE_VARIANT, "s", &variant);
    appendString(&variant, text);
    dbus_message_iter_close_container(iterator, &variant);
}

}  // namespace

FakeAtspiBus::FakeAtspiBus(std::string toolkit) : toolkit_(std::move(toolkit)) {
    daemon_ = startDaemon(address_);
    if (daemon_ < 0) return;
    DBusError error;
    dbus_error_init(&error);
    connection_ = dbus_connection_open_private(address_.c_str(), &error);
    if (connection_ == nullptr || !dbus_bus_register(connection_, &error) ||
        dbus_bus_request_name(connection_, registryName, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
            DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        dbus_error_free(&error);
        return;
    }
    dbus_connection_set_exit_on_disconnect(connection_, FALSE);
    busName_ = dbus_bus_get_unique_name(connection_);
    serving_ = std::thread([this] { serve(); });
}

FakeAtspiBus::~FakeAtspiBus() {
    stop_ = true;
    if (serving_.joinable()) serving_.join();
    if (connection_ != nullptr) {
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
    }
    if (daemon_ > 0) {
        kill(daemon_, SIGTERM);
        waitpid(daemon_, nullptr, 0);
    }
}

void FakeAtspiBus::set(const std::string& path, Object object) {
    std::lock_guard lock(mutex_);
    objects_[path] = std::move(object);
}

void FakeAtspiBus::edit(const std::string& path, const std::function<void(Object&)>& change) {
    std::lock_guard lock(mutex_);
    change(objects_[path]);
}

void FakeAtspiBus::serve() {
    while (!stop_ && dbus_connection_read_write(connection_, 20)) {
        while (DBusMessage* message = dbus_connection_pop_message(connection_)) {
            if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL) answer(message);
            dbus_message_unref(message);
        }
    }
}

void FakeAtspiBus::answer(DBusMessage* call) {
    const std::string interface = dbus_message_get_interface(call) ? dbus_message_get_interface(call) : "";
    const std::string member = dbus_message_get_member(call);
    const std::string path = dbus_message_get_path(call);
    const char* destination = dbus_message_get_destination(call);
    const bool toRegistry = destination != nullptr && std::strcmp(destination, registryName) == 0;

    DBusMessage* reply = nullptr;
    std::lock_guard lock(mutex_);
    auto object = objects_.find(path);
    DBusMessageIter args;
    DBusMessageIter inner;
    if (interface == "org.freedesktop.DBus.Peer" || member == "RegisterEvent" ||
        member == "GetApplicationBusAddress") {
        // A ping, an event registration; no direct connection is offered ("").
        reply = dbus_message_new_method_return(call);
        if (member == "GetApplicationBusAddress") {
            dbus_message_iter_init_append(reply, &args);
            appendString(&args, "");
        }
    } else if (toRegistry && member == "GetChildren") {
        reply = dbus_message_new_method_return(call);
        dbus_message_iter_init_append(reply, &args);
        dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "(so)", &inner);
        appendReference(&inner, busName_, rootPath);
        dbus_message_iter_close_container(&args, &inner);
    } else if (object == objects_.end()) {
        reply = dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_OBJECT, path.c_str());
    } else if (member == "GetChildren") {
        reply = dbus_message_new_method_return(call);
        dbus_message_iter_init_append(reply, &args);
        dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "(so)", &inner);
        for (const std::string& child : object->second.children) appendReference(&inner, busName_, child);
        dbus_message_iter_close_container(&args, &inner);
    } else if (member == "GetRole") {
        reply = dbus_message_new_method_return(call);
        dbus_uint32_t role = object->second.role;
        dbus_message_append_args(reply, DBUS_TYPE_UINT32, &role, DBUS_TYPE_INVALID);
    } else if (member == "GetState") {
        reply = dbus_message_new_method_return(call);
        dbus_message_iter_init_append(reply, &args);
        dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "u", &inner);
        for (dbus_uint32_t word : {object->second.showing ? 1u << showingState : 0u, 0u}) {
            dbus_message_iter_append_basic(&inner, DBUS_TYPE_UINT32, &word);
        }
        dbus_message_iter_close_container(&args, &inner);
    } else if (interface == "org.a11y.atspi.Accessible" && member == "GetAttributes") {
        reply = dbus_message_new_method_return(call);
        dbus_message_iter_init_append(reply, &args);
        dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{ss}", &inner);
        for (const auto& [key, value] : object->second.attributes) {
            DBusMessageIter entry;
            dbus_message_iter_open_container(&inner, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
            appendString(&entry, key);
            appendString(&entry, value);
            dbus_message_iter_close_container(&inner, &entry);
        }
        dbus_message_iter_close_container(&args, &inner);
    } else if (member == "GetAll") {
        reply = dbus_message_new_method_return(call);
        dbus_message_iter_init_append(reply, &args);
        dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &inner);
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"Name", object->second.name},
                                         {"Description", ""}}) {
            DBusMessageIter entry;
            dbus_message_iter_open_container(&inner, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
            appendString(&entry, key);
            appendStringVariant(&entry, value);
            dbus_message_iter_close_container(&inner, &entry);
        }
        dbus_message_iter_close_container(&args, &inner);
    } else if (member == "Get" && path == rootPath) {
        reply = dbus_message_new_method_return(call);
        dbus_message_iter_init_append(reply, &args);
        appendStringVariant(&args, toolkit_);  // the only property asked: ToolkitName
    } else {
        // Text and everything else: the objects implement no other interface.
        reply = dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, member.c_str());
    }
    dbus_connection_send(connection_, reply, nullptr);
    dbus_message_unref(reply);
}

}  // namespace tovik::testing
