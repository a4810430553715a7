#include "core/ax/ax_access.h"

#include <utility>

namespace tovik {
namespace {

// The value as T when it has that type. An empty list is both a list of elements and a
// list of text, as a platform array without members is.
template <typename T>
std::optional<T> typed(AXValue&& value);

template <>
std::optional<std::string> typed(AXValue&& value) {
    if (value.kind != AXValue::Kind::text) return std::nullopt;
    return std::move(value.text);
}

template <>
std::optional<bool> typed(AXValue&& value) {
    if (value.kind != AXValue::Kind::boolean) return std::nullopt;
    return value.boolean;
}

template <>
std::optional<std::vector<AXUIElement>> typed(AXValue&& value) {
    if (value.kind == AXValue::Kind::elements) return std::move(value.elements);
    if (value.kind == AXValue::Kind::texts && value.texts.empty()) {
        return std::vector<AXUIElement>{};
    }
    return std::nullopt;
}

template <>
std::optional<std::vector<std::string>> typed(AXValue&& value) {
    if (value.kind == AXValue::Kind::texts) return std::move(value.texts);
    if (value.kind == AXValue::Kind::elements && value.elements.empty()) {
        return std::vector<std::string>{};
    }
    return std::nullopt;
}

}  // namespace

template <typename T>
AXRead<T> readAttribute(Accessibility& ax, const AXUIElement& element, std::string_view attribute) {
    AXCopyResult result = ax.copyAttributeValue(element, attribute);
    switch (errorClass(result.code)) {
        case AXErrorClass::success:
            if (std::optional<T> value = typed<T>(std::move(result.value))) {
                return AXRead<T>::of(std::move(*value));
            }
            return AXRead<T>::absent();
        case AXErrorClass::nothingThere:
            return AXRead<T>::absent();
        case AXErrorClass::failure:
            break;
    }
    return AXRead<T>::failed();
}

template AXRead<std::string> readAttribute(Accessibility&, const AXUIElement&, std::string_view);
template AXRead<bool> readAttribute(Accessibility&, const AXUIElement&, std::string_view);
template AXRead<std::vector<AXUIElement>> readAttribute(Accessibility&, const AXUIElement&,
                                                        std::string_view);
template AXRead<std::vector<std::string>> readAttribute(Accessibility&, const AXUIElement&,
                                                        std::string_view);

std::optional<std::string> str(Accessibility& ax, const AXUIElement& element,
                               std::string_view attribute) {
    AXRead<std::string> read = readAttribute<std::string>(ax, element, attribute);
    if (!read.hasValue() || read.value.empty()) return std::nullopt;
    return std::move(read.value);
}

std::vector<std::string> domClasses(Accessibility& ax, const AXUIElement& element) {
    return readAttribute<std::vector<std::string>>(ax, element, "AXDOMClassList").value;
}

std::vector<AXUIElement> kids(Accessibility& ax, const AXUIElement& element) {
    return readAttribute<std::vector<AXUIElement>>(ax, element, "AXChildren").value;
}

std::optional<std::vector<AXUIElement>> windows(Accessibility& ax, const AXUIElement& application) {
    AXRead<std::vector<AXUIElement>> read =
        readAttribute<std::vector<AXUIElement>>(ax, application, "AXWindows");
    if (read.isFailed()) return std::nullopt;
    return std::move(read.value);  // empty unless read as a list
}

TitleRead title(Accessibility& ax, const AXUIElement& window) {
    AXRead<std::string> read = readAttribute<std::string>(ax, window, "AXTitle");
    if (read.isFailed()) return {TitleRead::Outcome::failed, {}};
    if (!read.hasValue() || read.value.empty()) return {TitleRead::Outcome::untitled, {}};
    return {TitleRead::Outcome::title, std::move(read.value)};
}

bool isMinimized(Accessibility& ax, const AXUIElement& window) {
    AXCopyResult result = ax.copyAttributeValue(window, "AXMinimized");
    switch (errorClass(result.code)) {
        case AXErrorClass::success:
            // A flag that came back empty or not as a Boolean cannot be trusted to mean
            // visible.
            return typed<bool>(std::move(result.value)).value_or(true);
        case AXErrorClass::nothingThere:
            return false;
        case AXErrorClass::failure:
            break;
    }
    return true;
}

void enableWebAccessibility(Accessibility& ax, const AXUIElement& application, MeetingApp app) {
    (void)ax.setAttributeValue(application, "AXManualAccessibility", true);
    if (app == MeetingApp::teams) {
        (void)ax.setAttributeValue(application, "AXEnhancedUserInterface", true);
    }
}

void boundMessagingTimeout(Accessibility& ax, float seconds) { ax.setMessagingTimeout(seconds); }

}  // namespace tovik
