#include "backends/linux/gnome/atspi_focus.h"

#include <cstring>
#include <utility>

#include "backends/linux/accessibility/process_info.h"
#include "backends/linux/gnome/app_identity.h"
#include "backends/linux/wayland/desktop_entry.h"

namespace tovik {
namespace {

constexpr const char* kWindowEvents = "org.a11y.atspi.Event.Window";
constexpr std::uint32_t kStateActive = 1;  // ATSPI_STATE_ACTIVE
constexpr std::uint32_t kCoordTypeWindow = 1;

AtspiBus::EventWatch windowEvents() {
    return AtspiBus::EventWatch{
        {"window:activate", "window:deactivate"},
        {std::string("type='signal',interface='") + kWindowEvents + "',member='Activate'",
         std::string("type='signal',interface='") + kWindowEvents + "',member='Deactivate'"}};
}

DbusMessagePtr getExtents(const AtspiRef& object) {
    DbusMessagePtr message(dbus_message_new_method_call(object.busName.c_str(), object.path.c_str(),
                                                        "org.a11y.atspi.Component", "GetExtents"));
    if (!message) return nullptr;
    dbus_uint32_t coordType = kCoordTypeWindow;
    dbus_message_append_args(message.get(), DBUS_TYPE_UINT32, &coordType, DBUS_TYPE_INVALID);
    return message;
}

// The (iiii) reply of GetExtents: width and height.
std::optional<std::pair<int, int>> readExtentSize(DBusMessage* reply) {
    if (!atspi::isReply(reply) || std::strcmp(dbus_message_get_signature(reply), "(iiii)") != 0)
        return std::nullopt;
    DBusMessageIter args, box;
    dbus_message_iter_init(reply, &args);
    dbus_message_iter_recurse(&args, &box);
    int values[4] = {};
    for (int& value : values) {
        dbus_int32_t v = 0;
        dbus_message_iter_get_basic(&box, &v);
        value = v;
        dbus_message_iter_next(&box);
    }
    return std::pair{values[2], values[3]};
}

}  // namespace

AtspiFocus::AtspiFocus() : bus_(windowEvents()) {
    bus_.setEventHandler([this](DBusMessage* signal) { onEvent(signal); });
}

bool AtspiFocus::refresh(std::string& error) {
    std::lock_guard lock(mutex_);
    if (!bus_.checkTrusted()) {
        error = bus_.connected()
                    ? "accessibility is switched off (org.a11y.Status IsEnabled is false)"
                    : "no accessibility bus: org.a11y.Bus is not on the session bus, or "
                      "DBUS_SESSION_BUS_ADDRESS is unset";
        return false;
    }
    if (bus_.connectionGeneration() != generation_) {
        // A new connection: what was read on the last one is void.
        generation_ = bus_.connectionGeneration();
        frames_.clear();
        processes_.clear();
        active_.reset();
        deactivatedAt_.reset();
        enumerate();
    }
    bus_.beginPoll();  // hands over the events that arrived
    // Applying one may read a new frame's details, during which more may arrive.
    while (!pending_.empty()) {
        std::vector<WindowEvent> events = std::exchange(pending_, {});
        for (const WindowEvent& event : events) apply(event);
    }
    for (auto it = frames_.begin(); it != frames_.end();) {
        if (it->second.processID > 0 && !processRunning(it->second.processID)) {
            if (active_ && *active_ == it->second.frame) {
                active_.reset();
                deactivatedAt_.reset();
            }
            it = frames_.erase(it);
        } else {
            ++it;
        }
    }
    if (deactivatedAt_ && std::chrono::steady_clock::now() - *deactivatedAt_ >= deactivationGrace) {
        active_.reset();  // no other window was activated: focus went to one we cannot see
        deactivatedAt_.reset();
    }
    // The window in front may have been resized since it was last measured (no event
    // tells): whether it is large enough to follow depends on its size now.
    if (active_) {
        if (auto found = frames_.find({active_->busName, active_->path}); found != frames_.end())
            readExtents(found->second);
    }
    return true;
}

std::optional<FocusFrame> AtspiFocus::activeNow() {
    {
        std::lock_guard lock(mutex_);
        if (deactivatedAt_) return std::nullopt;
    }
    return active();
}

std::optional<FocusFrame> AtspiFocus::active() {
    std::lock_guard lock(mutex_);
    if (!active_) return std::nullopt;
    auto found = frames_.find({active_->busName, active_->path});
    if (found == frames_.end()) return std::nullopt;
    return found->second;
}

std::vector<FocusFrame> AtspiFocus::frames() {
    std::lock_guard lock(mutex_);
    std::vector<FocusFrame> all;
    for (const auto& [key, frame] : frames_) all.push_back(frame);
    return all;
}

void AtspiFocus::onEvent(DBusMessage* signal) {
    if (dbus_message_get_type(signal) != DBUS_MESSAGE_TYPE_SIGNAL ||
        !dbus_message_has_interface(signal, kWindowEvents))
        return;
    const char* sender = dbus_message_get_sender(signal);
    const char* path = dbus_message_get_path(signal);
    if (sender == nullptr || path == nullptr) return;
    if (dbus_message_has_member(signal, "Activate")) {
        pending_.push_back({AtspiRef{sender, path}, true});
    } else if (dbus_message_has_member(signal, "Deactivate")) {
        pending_.push_back({AtspiRef{sender, path}, false});
    }
}

void AtspiFocus::apply(const WindowEvent& event) {
    if (event.activated) {
        entryFor(event.frame);
        active_ = event.frame;
        deactivatedAt_.reset();
    } else if (active_ && *active_ == event.frame && !deactivatedAt_) {
        deactivatedAt_ = std::chrono::steady_clock::now();
    }
}

void AtspiFocus::enumerate() {
    const AtspiRef registry{atspi::registryBusName, atspi::rootPath};
    auto applications = atspi::readReferences(bus_.call(atspi::getChildren(registry)).get());
    if (!applications) return;
    std::vector<DbusMessagePtr> requests;
    for (const AtspiRef& application : *applications) {
        requests.push_back(atspi::getChildren(application));
    }
    std::vector<AtspiRef> candidates;
    for (const DbusMessagePtr& reply : bus_.callAll(std::move(requests))) {
        if (auto children = atspi::readReferences(reply.get())) {
            candidates.insert(candidates.end(), children->begin(), children->end());
        }
    }
    requests.clear();
    for (const AtspiRef& frame : candidates) requests.push_back(atspi::getState(frame));
    std::vector<DbusMessagePtr> states = bus_.callAll(std::move(requests));
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        auto words = atspi::readStateWords(states[i].get());
        if (!words) continue;
        entryFor(candidates[i]);
        if (!words->empty() && ((*words)[0] & (1u << kStateActive)) != 0) active_ = candidates[i];
    }
}

FocusFrame& AtspiFocus::entryFor(const AtspiRef& frame) {
    auto [it, made] = frames_.try_emplace({frame.busName, frame.path});
    FocusFrame& entry = it->second;
    if (!made) return entry;
    entry.windowID = nextWindowID_++;
    entry.frame = frame;
    auto process = processes_.find(frame.busName);
    if (process == processes_.end()) {
        const auto pid =
            atspi::readUint32(bus_.call(atspi::getConnectionProcessId(frame.busName)).get());
        process =
            processes_.emplace(frame.busName, static_cast<std::int32_t>(pid.value_or(0))).first;
    }
    entry.processID = process->second;
    if (entry.processID > 0) entry.applicationId = applicationIdOf(entry.processID);
    std::optional<std::string> name = desktopFileName(entry.applicationId);
    if (!name) {
        // The application's name on the accessibility bus.
        const AtspiRef root{frame.busName, atspi::rootPath};
        if (auto properties = atspi::readAccessibleProperties(
                bus_.call(atspi::getAccessibleProperties(root)).get());
            properties && !properties->name.empty()) {
            name = properties->name;
        }
    }
    entry.applicationName = name.value_or(entry.applicationId);
    readExtents(entry);
    return entry;
}

void AtspiFocus::readExtents(FocusFrame& entry) {
    if (auto size = readExtentSize(bus_.call(getExtents(entry.frame)).get());
        size && size->first > 0 && size->second > 0) {
        entry.width = size->first;
        entry.height = size->second;
    }
}

}  // namespace tovik
