#pragma once
#include <cstdint>

namespace tovik {

// Lets a window finder keep its last answer across a few failed accessibility reads:
// from a fresh grace, consecutive failures answer true, true, then false from then on.
// Owners reset it by replacing it with a fresh one.
class ReadFailureGrace {
public:
    static constexpr int64_t pollsBeforeGivingUp = 3;

    // Records one failed read; true while the owner may still answer with what it
    // remembered, false once it must give up.
    bool failed();

    // Records a successful read.
    void succeeded();

private:
    int64_t failures_ = 0;  // consecutive failures, kept between 0 and pollsBeforeGivingUp
};

}  // namespace tovik
