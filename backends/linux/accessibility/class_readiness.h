#pragma once
#include <chrono>
#include <optional>

namespace tovik {

// Whether an application's answers about page content can be trusted to carry the "class"
// attribute. Firefox answers its first attribute requests for page content without "class"
// and "id" (its accessibility cache fetches them only once some client asked) and a moment
// later with them; a read in between would miss tiles, speaking marks and muted icons
// without any error. Trusted once class or id attributes have been coming for a settling
// time; from then on Firefox keeps them, also for pages opened later.
class ClassReadiness {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration settling = std::chrono::seconds(1);

    // A batch of page-content attributes came back at `now`; whether some object in it had
    // a class or an id.
    void observed(bool sawClassOrId, Clock::time_point now) {
        if (sawClassOrId && !firstSeen_) firstSeen_ = now;
    }
    bool ready(Clock::time_point now) const { return firstSeen_ && now - *firstSeen_ >= settling; }

private:
    std::optional<Clock::time_point> firstSeen_;
};

}  // namespace tovik
