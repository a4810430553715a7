#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "backends/fake/accessibility/fake_ax_tree.h"
#include "seams/accessibility.h"

namespace tovik {

// The code answered for an element that is no longer in the tree.
constexpr AXError kAXErrorInvalidUIElement = -25202;

// The accessibility interface over a FakeAXTree. Every answer hands out fresh handles, so
// two handles of one element are never the same pointer and only equal() tells them
// apart. Records what the code under test asked and wrote. Not locked: use it from one
// thread at a time (the test between polls, or the poller during them).
class FakeAccessibility : public Accessibility {
  public:
    explicit FakeAccessibility(FakeAXTree& tree) : tree_(tree) {}

    struct Write {
        std::string element;  // node id
        std::string attribute;
        bool value = false;
        bool operator==(const Write&) const = default;
    };

    bool trusted = true;
    std::vector<Write> writes;
    std::vector<float> messagingTimeouts;
    std::vector<std::int32_t> createdApplications;     // pids, in order
    std::map<std::string, int, std::less<>> requests;  // copy requests per attribute
    // Runs before each copy request is answered, with the element's node id and the
    // attribute: a test can move a clock, raise a stop or edit the tree there.
    std::function<void(const std::string& element, std::string_view attribute)> onRequest;

    int requestCount(std::string_view attribute) const;
    int totalRequests() const;

    // A fresh handle to a node (which need not exist), and the node id of a handle.
    AXUIElement element(std::string_view id) const;
    static std::string idOf(const AXUIElement& element);

    bool isProcessTrusted() override { return trusted; }
    AXUIElement createApplication(std::int32_t processID) override;
    void setMessagingTimeout(float seconds) override { messagingTimeouts.push_back(seconds); }
    AXError setAttributeValue(const AXUIElement& element, std::string_view attribute,
                              bool value) override;
    AXCopyResult copyAttributeValue(const AXUIElement& element,
                                    std::string_view attribute) override;
    bool equal(const AXUIElement& a, const AXUIElement& b) override;

  private:
    std::vector<AXUIElement> elements(const std::vector<std::string>& ids) const;

    FakeAXTree& tree_;
};

}  // namespace tovik
