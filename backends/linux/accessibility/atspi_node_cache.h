#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tovik {

// When a cached value was fetched and how long it may be used.
struct CacheStamp {
    bool fetched = false;
    std::uint64_t poll = 0;  // the poll it was fetched in; always valid there
    // Valid in later polls until then, unless a change event cleared `fetched` first.
    // Values fetched before change events were reliable are valid in their poll only.
    std::chrono::steady_clock::time_point keepUntil{};
};

// What the backend knows of one object of an application.
struct AtspiNode {
    std::optional<std::uint32_t> role;  // an object keeps its role; a change event clears it
    std::vector<std::string> children;  // child paths, in order
    std::string parent;                 // the object whose child list held it last
    // Of an application that keeps text out of the tree (Firefox): the runs of the object's
    // text, shown as static-text children (atspi_text_runs.h); read with the children.
    std::vector<std::string> textRuns;
    bool textRunsRead = false;  // the children were read with the text runs
    CacheStamp childrenStamp;
    std::string name;
    std::string description;
    CacheStamp textsStamp;  // name and description
    // The "class" attribute, fetched afresh every poll: class changes raise no event.
    std::uint64_t classesPoll = 0;
    bool hasClassAttribute = false;
    std::vector<std::string> classes;
    // A request about the object failed in this poll: not asked again in the same poll.
    std::uint64_t failedPoll = 0;
    std::uint64_t usedPoll = 0;  // last poll that touched it
};

// The objects of every application the backend has read, keyed by bus name and path.
//
// Names, descriptions, roles and child lists are kept across polls and dropped by the
// change events the applications send; as a guard against an event that never came, each
// kept value also expires after 20 to 40 seconds (spread by object, so refreshing does not
// bunch up in one poll). Objects no request touched for `idlePollsBeforeDrop` polls are
// dropped, so the cache holds about the objects the polls read, however long it runs.
class AtspiNodeCache {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::uint64_t idlePollsBeforeDrop = 50;

    // Starts poll `poll` (increasing) at `now`; every 10 polls drops the idle objects.
    void beginPoll(std::uint64_t poll, Clock::time_point now);
    std::uint64_t poll() const { return poll_; }
    // From then on change events report every change: values fetched later may be kept.
    void setEventsReliableSince(std::optional<Clock::time_point> since) { reliableSince_ = since; }

    // The object, created when new; marks it touched in this poll.
    AtspiNode& node(const std::string& busName, const std::string& path);
    AtspiNode* find(const std::string& busName, const std::string& path);

    bool valid(const CacheStamp& stamp) const;
    // The stamp of a value of the object at `path` fetched now.
    CacheStamp stampNow(std::string_view path) const;

    // Change events. Unknown applications and objects are ignored.
    void childrenChanged(const std::string& busName, const std::string& path);
    void propertyChanged(const std::string& busName, const std::string& path,
                         std::string_view property);

    void forgetApplication(const std::string& busName);
    void clear();
    std::size_t size() const;

private:
    void dropIdle();

    std::unordered_map<std::string, std::unordered_map<std::string, AtspiNode>> applications_;
    std::uint64_t poll_ = 0;
    Clock::time_point now_{};
    std::optional<Clock::time_point> reliableSince_;
};

}  // namespace tovik
