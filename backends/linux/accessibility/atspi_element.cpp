#include "backends/linux/accessibility/atspi_element.h"

#include <memory>

namespace tovik {

AXUIElement makeAtspiElement(AtspiElement element) {
    return AXUIElement{std::make_shared<const AtspiElement>(std::move(element))};
}

const AtspiElement* atspiElementOf(const AXUIElement& handle) {
    return static_cast<const AtspiElement*>(handle.handle.get());
}

}  // namespace tovik
