#include "backends/linux/accessibility/atspi_accessibility.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "backends/linux/accessibility/atspi_element.h"
#include "backends/linux/accessibility/atspi_roles.h"

namespace tovik {
namespace {

AXCopyResult failed() {
    return AXCopyResult{kAXErrorCannotComplete, {}};
}

AXCopyResult nothing(AXError code) {
    return AXCopyResult{code, {}};
}

AXCopyResult text(std::string value) {
    AXCopyResult result;
    result.value.kind = AXValue::Kind::text;
    result.value.text = std::move(value);
    return result;
}

}  // namespace

AtspiAccessibility::AtspiAccessibility(AtspiTree& tree) : tree_(tree) {}

bool AtspiAccessibility::isProcessTrusted() {
    return tree_.beginPoll();
}

AXUIElement AtspiAccessibility::createApplication(std::int32_t processID) {
    return makeAtspiElement(AtspiElement{{}, atspi::rootPath, processID});
}

void AtspiAccessibility::setMessagingTimeout(float seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return;
    const double milliseconds = std::min(static_cast<double>(seconds) * 1000.0, 3.6e6);
    tree_.bus().setTimeout(std::chrono::milliseconds(static_cast<long>(std::ceil(milliseconds))));
}

std::optional<AtspiRef> AtspiAccessibility::resolve(const AXUIElement& element) {
    const AtspiElement* atspi = atspiElementOf(element);
    if (atspi == nullptr) return std::nullopt;
    if (atspi->processId == 0) return AtspiRef{atspi->busName, atspi->path};
    std::optional<std::string> busName = tree_.busNameOfProcess(atspi->processId);
    if (!busName) return std::nullopt;
    return AtspiRef{*busName, atspi->path};
}

AXError AtspiAccessibility::setAttributeValue(const AXUIElement& element,
                                              std::string_view attribute, bool value) {
    if (attribute != "AXManualAccessibility" && attribute != "AXEnhancedUserInterface") {
        return kAXErrorAttributeUnsupported;
    }
    std::optional<AtspiRef> object = resolve(element);
    if (!object) return kAXErrorCannotComplete;
    if (object->path != atspi::rootPath) return kAXErrorAttributeUnsupported;
    if (!value) return kAXErrorSuccess;
    return tree_.readAttributes(*object) ? kAXErrorSuccess : kAXErrorCannotComplete;
}

AXValue AtspiAccessibility::elements(const std::string& busName,
                                     const std::vector<std::string>& paths) const {
    AXValue value;
    value.kind = AXValue::Kind::elements;
    value.elements.reserve(paths.size());
    for (const std::string& path : paths) value.elements.push_back(makeAtspiElement({busName, path, 0}));
    return value;
}

AXCopyResult AtspiAccessibility::copyAttributeValue(const AXUIElement& element,
                                                    std::string_view attribute) {
    std::optional<AtspiRef> object = resolve(element);
    if (!object) return failed();

    if (attribute == "AXWindows") {
        if (object->path != atspi::rootPath) return nothing(kAXErrorAttributeUnsupported);
        std::optional<std::vector<AtspiTree::Window>> windows = tree_.windows(object->busName);
        if (!windows) return failed();
        std::vector<std::string> paths;
        for (const AtspiTree::Window& window : *windows) paths.push_back(window.path);
        return AXCopyResult{kAXErrorSuccess, elements(object->busName, paths)};
    }
    if (attribute == "AXChildren") {
        std::optional<std::vector<std::string>> children = tree_.children(*object);
        if (!children) return failed();
        return AXCopyResult{kAXErrorSuccess, elements(object->busName, *children)};
    }
    if (attribute == "AXTitle" || attribute == "AXDescription") {
        std::optional<atspi::AccessibleProperties> texts = tree_.texts(*object);
        if (!texts) return failed();
        return text(attribute == "AXTitle" ? texts->name : texts->description);
    }

    std::optional<std::uint32_t> role = tree_.role(*object);
    if (!role) return failed();
    if (attribute == "AXRole") {
        std::optional<std::string> name = axRoleName(*role);
        if (!name) return nothing(kAXErrorNoValue);
        return text(std::move(*name));
    }
    if (attribute == "AXValue") {
        if (!isStaticTextRole(*role)) return nothing(kAXErrorNoValue);
        std::optional<atspi::AccessibleProperties> texts = tree_.texts(*object);
        if (!texts) return failed();
        return text(texts->name);
    }
    if (attribute == "AXDOMClassList") {
        std::optional<AtspiTree::ClassList> classes = tree_.classes(*object);
        if (!classes) return failed();
        if (!classes->present) return nothing(kAXErrorNoValue);
        AXCopyResult result;
        result.value.kind = AXValue::Kind::texts;
        result.value.texts = std::move(classes->names);
        return result;
    }
    if (attribute == "AXDocument") {
        if (!isDocumentRole(*role) && !isWindowRole(*role)) return nothing(kAXErrorAttributeUnsupported);
        std::optional<std::string> address = tree_.documentUri(*object);
        if (!address) return failed();
        if (address->empty()) return nothing(kAXErrorNoValue);
        return text(std::move(*address));
    }
    if (attribute == "AXMinimized") {
        if (!isWindowRole(*role)) return nothing(kAXErrorAttributeUnsupported);
        std::optional<bool> iconified = tree_.iconified(*object);
        if (!iconified) return failed();
        AXCopyResult result;
        result.value.kind = AXValue::Kind::boolean;
        result.value.boolean = *iconified;
        return result;
    }
    return nothing(kAXErrorAttributeUnsupported);
}

bool AtspiAccessibility::equal(const AXUIElement& a, const AXUIElement& b) {
    const AtspiElement* first = atspiElementOf(a);
    const AtspiElement* second = atspiElementOf(b);
    if (first == nullptr || second == nullptr) return first == second;
    if (first->processId != 0 && first->processId == second->processId) return true;
    std::optional<AtspiRef> left = resolve(a);
    std::optional<AtspiRef> right = resolve(b);
    return left && right && *left == *right;
}

}  // namespace tovik
