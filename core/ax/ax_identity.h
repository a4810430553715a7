#pragma once
#include <utility>

#include "seams/accessibility.h"

namespace tovik {

// An accessibility element used as a value with equality: two identities are equal when
// the platform says their elements denote the same element, even through different
// handles. Keeps the interface it asks, which must outlive it.
struct AXIdentity {
    AXUIElement element;
    Accessibility* accessibility = nullptr;

    AXIdentity(Accessibility& ax, AXUIElement e) : element(std::move(e)), accessibility(&ax) {}

    friend bool operator==(const AXIdentity& a, const AXIdentity& b) {
        return a.accessibility->equal(a.element, b.element);
    }
};

}  // namespace tovik
