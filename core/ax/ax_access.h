#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ax/ax_read.h"
#include "core/ax/window_state.h"
#include "seams/accessibility.h"

// The program's thin layer over the accessibility interface: the only code that requests
// or writes attributes. Each read makes exactly one request, never retries, and turns the
// result code and the untyped value into a plain typed result; nothing here keeps state.
namespace tovik {

// One attribute as T: std::string (text), bool, std::vector<AXUIElement> (list of
// elements) or std::vector<std::string> (list of text). A value of another kind, or none
// at all, is absent; "no value" and "unsupported" are absent; any other code is failed.
template <typename T>
AXRead<T> readAttribute(Accessibility& ax, const AXUIElement& element, std::string_view attribute);

// A non-empty text attribute; absent otherwise, also when the read failed.
std::optional<std::string> str(Accessibility& ax, const AXUIElement& element,
                               std::string_view attribute);

// "AXDOMClassList" as a list of text; empty when unreadable.
std::vector<std::string> domClasses(Accessibility& ax, const AXUIElement& element);

// "AXChildren" as a list of elements; empty when unreadable.
std::vector<AXUIElement> kids(Accessibility& ax, const AXUIElement& element);

// "AXWindows" of an application. The one list read that tells a failed read (absent) from
// an application without windows (empty).
std::optional<std::vector<AXUIElement>> windows(Accessibility& ax, const AXUIElement& application);

// "AXTitle" of a window.
TitleRead title(Accessibility& ax, const AXUIElement& window);

// "AXMinimized": a window whose flag cannot be read counts as minimised, one without such
// an attribute as not minimised.
bool isMinimized(Accessibility& ax, const AXUIElement& window);

// Makes an application expose its web content: "AXManualAccessibility", then for Teams
// also "AXEnhancedUserInterface", both set to true whatever the first write answered.
void enableWebAccessibility(Accessibility& ax, const AXUIElement& application, MeetingApp app);

// Bounds every later accessibility request of the process.
void boundMessagingTimeout(Accessibility& ax, float seconds = 0.5f);

}  // namespace tovik
