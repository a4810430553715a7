#pragma once
#include <dbus/dbus.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovik::testing {

// A private D-Bus daemon with one fake application on it, which is also the AT-SPI
// registry: it answers the requests AtspiTree makes from a tree of objects that a test
// edits between polls, and sends no change event. The address goes in AT_SPI_BUS_ADDRESS.
class FakeAtspiBus {
public:
    struct Object {
        std::uint32_t role = 0;
        std::string name;
        bool showing = true;
        std::vector<std::string> children;  // paths
        std::map<std::string, std::string> attributes;
    };

    explicit FakeAtspiBus(std::string toolkit);
    ~FakeAtspiBus();
    FakeAtspiBus(const FakeAtspiBus&) = delete;
    FakeAtspiBus& operator=(const FakeAtspiBus&) = delete;

    // Whether the daemon runs and the application is on it.
    bool running() const { return serving_.joinable(); }
    const std::string& address() const { return address_; }
    const std::string& busName() const { return busName_; }

    void set(const std::string& path, Object object);
    void edit(const std::string& path, const std::function<void(Object&)>& change);

private:
    void serve();
    void answer(DBusMessage* call);

    std::string toolkit_;
    pid_t daemon_ = -1;
    std::string address_;
    std::string busName_;
    DBusConnection* connection_ = nullptr;
    std::mutex mutex_;
    std::map<std::string, Object> objects_;
    std::atomic<bool> stop_{false};
    std::thread serving_;
};

}  // namespace tovik::testing
