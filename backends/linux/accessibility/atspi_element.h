#pragma once
#include <cstdint>
#include <string>

#include "seams/accessibility.h"

namespace tovik {

// What an AXUIElement of this backend holds: the object's application bus name and path.
// An application made from a process id keeps the id and finds its bus name on use, so a
// browser that registers on the bus after the element was made is still reached through
// it. Nothing else is held: no client library object (see atspi_bus.h).
struct AtspiElement {
    std::string busName;
    std::string path;
    std::int32_t processId = 0;  // set for applications made from a process id
};

AXUIElement makeAtspiElement(AtspiElement element);
// The element behind a handle of this backend; null for an empty handle.
const AtspiElement* atspiElementOf(const AXUIElement& handle);

}  // namespace tovik
