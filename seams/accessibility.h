#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// One accessibility element of another application, held strongly while in use. Two
// handles may denote the same element without being the same handle: compare them with
// Accessibility::equal.
struct AXUIElement {
    std::shared_ptr<const void> handle;
    explicit operator bool() const { return handle != nullptr; }
};

// Result codes of an attribute request.
using AXError = std::int32_t;
constexpr AXError kAXErrorSuccess = 0;
constexpr AXError kAXErrorFailure = -25200;
constexpr AXError kAXErrorCannotComplete = -25204;  // the application did not answer in time
constexpr AXError kAXErrorAttributeUnsupported = -25205;
constexpr AXError kAXErrorNoValue = -25212;

// An attribute value as it came back; `other` is any value of a kind the readers never
// expect (a mixed list, a point, ...).
struct AXValue {
    enum class Kind { none, text, boolean, number, elements, texts, other };
    Kind kind = Kind::none;
    std::string text;
    bool boolean = false;
    double number = 0;
    std::vector<AXUIElement> elements;
    std::vector<std::string> texts;
};

struct AXCopyResult {
    AXError code = kAXErrorSuccess;
    AXValue value;  // kind none when nothing came back
};

// The accessibility interface of the platform: everything the speaker poller reads
// goes through one of these calls.
class Accessibility {
public:
    virtual ~Accessibility() = default;
    // Whether this process may read other applications' elements.
    virtual bool isProcessTrusted() = 0;
    // The root element of a running application.
    virtual AXUIElement createApplication(std::int32_t processID) = 0;
    // Bounds every later request of the process.
    virtual void setMessagingTimeout(float seconds) = 0;
    // Writes a Boolean attribute ("AXManualAccessibility", "AXEnhancedUserInterface").
    virtual AXError setAttributeValue(const AXUIElement& element, std::string_view attribute,
                                      bool value) = 0;
    // One synchronous request for one attribute ("AXWindows", "AXTitle", "AXRole", ...).
    virtual AXCopyResult copyAttributeValue(const AXUIElement& element,
                                            std::string_view attribute) = 0;
    virtual bool equal(const AXUIElement& a, const AXUIElement& b) = 0;
};

// A running process of an application.
struct RunningProcess {
    std::int32_t processIdentifier = 0;
    bool isTerminated = false;
};

class RunningApps {
public:
    virtual ~RunningApps() = default;
    // The running processes of the application with this identifier ("com.google.Chrome",
    // "com.microsoft.teams2"), in the platform's order.
    virtual std::vector<RunningProcess> runningApplications(std::string_view identifier) = 0;
};

}  // namespace tovik
