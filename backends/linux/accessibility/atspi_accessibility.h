#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "backends/linux/accessibility/atspi_messages.h"
#include "backends/linux/accessibility/atspi_tree.h"
#include "seams/accessibility.h"

namespace tovik {

// Accessibility on AT-SPI (through AtspiTree). The attributes:
//   "AXWindows"      an application's frames, windows and dialogs
//   "AXTitle"        the name (a window's title)
//   "AXRole"         atspi_roles.h: "AXMenuItem", "AXStaticText", "AXGroup", ...
//   "AXChildren"     the children; of a window, its web documents of the tab in front (see
//                    AtspiTree); in Firefox with its text runs as static text
//   "AXDescription"  the description
//   "AXValue"        of static text, its text (Chromium's name of a text run is its text;
//                    Firefox's text runs appear as such children, see AtspiTree)
//   "AXDOMClassList" the "class" object attribute split on white space
//   "AXDocument"     the document's address ("URI", in Firefox "DocURL"); on a document,
//                    and on a window (the Meet reader asks the window), where it is that
//                    of its document
//   "AXMinimized"    of a window, the ICONIFIED state; of a Firefox window on X11, the
//                    window manager's hidden state
// A failed request gives kAXErrorCannotComplete; an attribute the object does not have
// (or a role that does not have it), kAXErrorAttributeUnsupported; an empty value where
// the platform has no value (no class attribute, no address, a non-text "AXValue"),
// kAXErrorNoValue.
//
// isProcessTrusted() starts a new poll of the backend (AtspiTree::beginPoll): the speaker
// poller asks it once at the start of every poll, and per-poll values (class lists,
// windows, titles, states, addresses) are read afresh after it.
//
// The two writes "AXManualAccessibility" and "AXEnhancedUserInterface" read the
// application's attributes once: Chromium builds its page tree once a client does that,
// provided accessibility was on when it started.
class AtspiAccessibility final : public Accessibility {
public:
    explicit AtspiAccessibility(AtspiTree& tree);

    bool isProcessTrusted() override;
    AXUIElement createApplication(std::int32_t processID) override;
    void setMessagingTimeout(float seconds) override;
    AXError setAttributeValue(const AXUIElement& element, std::string_view attribute,
                              bool value) override;
    AXCopyResult copyAttributeValue(const AXUIElement& element,
                                    std::string_view attribute) override;
    bool equal(const AXUIElement& a, const AXUIElement& b) override;

private:
    std::optional<AtspiRef> resolve(const AXUIElement& element);
    AXValue elements(const std::string& busName, const std::vector<std::string>& paths) const;

    AtspiTree& tree_;
};

}  // namespace tovik
