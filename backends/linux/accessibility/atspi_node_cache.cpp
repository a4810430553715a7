#include "backends/linux/accessibility/atspi_node_cache.h"

#include <functional>

namespace tovik {
namespace {

constexpr auto shortestKeep = std::chrono::seconds(20);
constexpr std::size_t keepSpreadMs = 20000;

}  // namespace

void AtspiNodeCache::beginPoll(std::uint64_t poll, Clock::time_point now) {
    poll_ = poll;
    now_ = now;
    if (poll % 10 == 0) dropIdle();
}

AtspiNode& AtspiNodeCache::node(const std::string& busName, const std::string& path) {
    AtspiNode& found = applications_[busName][path];
    found.usedPoll = poll_;
    return found;
}

AtspiNode* AtspiNodeCache::find(const std::string& busName, const std::string& path) {
    auto application = applications_.find(busName);
    if (application == applications_.end()) return nullptr;
    auto found = application->second.find(path);
    if (found == application->second.end()) return nullptr;
    found->second.usedPoll = poll_;
    return &found->second;
}

bool AtspiNodeCache::valid(const CacheStamp& stamp) const {
    if (!stamp.fetched) return false;
    return stamp.poll == poll_ || now_ < stamp.keepUntil;
}

CacheStamp AtspiNodeCache::stampNow(std::string_view path) const {
    CacheStamp stamp{true, poll_, {}};
    if (reliableSince_ && now_ >= *reliableSince_) {
        const auto spread = std::chrono::milliseconds(std::hash<std::string_view>{}(path) % keepSpreadMs);
        stamp.keepUntil = now_ + shortestKeep + spread;
    }
    return stamp;
}

void AtspiNodeCache::childrenChanged(const std::string& busName, const std::string& path) {
    auto application = applications_.find(busName);
    if (application == applications_.end()) return;
    auto found = application->second.find(path);
    if (found != application->second.end()) found->second.childrenStamp.fetched = false;
}

void AtspiNodeCache::propertyChanged(const std::string& busName, const std::string& path,
                                     std::string_view property) {
    auto application = applications_.find(busName);
    if (application == applications_.end()) return;
    auto found = application->second.find(path);
    if (found == application->second.end()) return;
    if (property == "accessible-name" || property == "accessible-description") {
        found->second.textsStamp.fetched = false;
    } else if (property == "accessible-role") {
        found->second.role.reset();
    }
}

void AtspiNodeCache::forgetApplication(const std::string& busName) {
    applications_.erase(busName);
}

void AtspiNodeCache::clear() {
    applications_.clear();
}

std::size_t AtspiNodeCache::size() const {
    std::size_t total = 0;
    for (const auto& [busName, nodes] : applications_) total += nodes.size();
    return total;
}

void AtspiNodeCache::dropIdle() {
    for (auto application = applications_.begin(); application != applications_.end();) {
        auto& nodes = application->second;
        std::erase_if(nodes, [this](const auto& entry) {
            return entry.second.usedPoll + idlePollsBeforeDrop < poll_;
        });
        application = nodes.empty() ? applications_.erase(application) : std::next(application);
    }
}

}  // namespace tovik
