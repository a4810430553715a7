#pragma once
#include <string>
#include <utility>

#include "seams/accessibility.h"

namespace tovik {

// How a read sorts the result code of an attribute request.
enum class AXErrorClass {
    success,
    nothingThere,  // no value, or the attribute is unsupported
    failure,       // every other code
};

constexpr AXErrorClass errorClass(AXError code) {
    if (code == kAXErrorSuccess) return AXErrorClass::success;
    if (code == kAXErrorNoValue || code == kAXErrorAttributeUnsupported) {
        return AXErrorClass::nothingThere;
    }
    return AXErrorClass::failure;
}

// The outcome of one typed attribute read.
template <typename T>
struct AXRead {
    enum class Outcome {
        value,   // read, and of the expected type
        absent,  // no such attribute, no value, or a value of another type
        failed,  // the request itself failed
    };

    Outcome outcome = Outcome::absent;
    T value{};  // meaningful for Outcome::value only

    static AXRead of(T v) { return {Outcome::value, std::move(v)}; }
    static AXRead absent() { return {Outcome::absent, T{}}; }
    static AXRead failed() { return {Outcome::failed, T{}}; }

    bool hasValue() const { return outcome == Outcome::value; }
    bool isFailed() const { return outcome == Outcome::failed; }
};

// The outcome of reading a window's title.
struct TitleRead {
    enum class Outcome {
        title,     // a non-empty title, in `title`
        untitled,  // no title attribute, no value, a value that is not text, or ""
        failed,
    };

    Outcome outcome = Outcome::untitled;
    std::string title;

    bool operator==(const TitleRead&) const = default;
};

}  // namespace tovik
