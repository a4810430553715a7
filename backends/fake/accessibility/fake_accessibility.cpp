#include "backends/fake/accessibility/fake_accessibility.h"

#include <memory>

namespace tovik {
namespace {

struct FakeHandle {
    std::string id;
};

}  // namespace

int FakeAccessibility::requestCount(std::string_view attribute) const {
    auto it = requests.find(attribute);
    return it == requests.end() ? 0 : it->second;
}

int FakeAccessibility::totalRequests() const {
    int total = 0;
    for (const auto& [attribute, count] : requests) total += count;
    return total;
}

AXUIElement FakeAccessibility::element(std::string_view id) const {
    return AXUIElement{std::make_shared<const FakeHandle>(FakeHandle{std::string(id)})};
}

std::string FakeAccessibility::idOf(const AXUIElement& element) {
    if (!element) return {};
    return static_cast<const FakeHandle*>(element.handle.get())->id;
}

AXUIElement FakeAccessibility::createApplication(std::int32_t processID) {
    createdApplications.push_back(processID);
    for (const FakeApplication& app : tree_.applications) {
        if (app.pid == processID) return element(app.node);
    }
    // No such process: an element every request fails on.
    std::string id = "pid:";
    id += std::to_string(processID);
    return element(id);
}

AXError FakeAccessibility::setAttributeValue(const AXUIElement& target, std::string_view attribute,
                                             bool value) {
    const std::string id = idOf(target);
    writes.push_back({id, std::string(attribute), value});
    FakeAXNode* node = tree_.has(id) ? &tree_.node(id) : nullptr;
    if (node == nullptr) return kAXErrorInvalidUIElement;
    if (auto failure = node->failures.find(attribute); failure != node->failures.end()) {
        return failure->second;
    }
    AXValue stored;
    stored.kind = AXValue::Kind::boolean;
    stored.boolean = value;
    node->set(attribute, std::move(stored));
    return kAXErrorSuccess;
}

AXCopyResult FakeAccessibility::copyAttributeValue(const AXUIElement& target,
                                                   std::string_view attribute) {
    const std::string id = idOf(target);
    ++requests[std::string(attribute)];
    if (onRequest) onRequest(id, attribute);

    const FakeAXNode* node = tree_.find(id);
    if (node == nullptr) return {kAXErrorInvalidUIElement, {}};
    if (auto failure = node->failures.find(attribute); failure != node->failures.end()) {
        return {failure->second, {}};
    }
    if (auto value = node->attributes.find(attribute); value != node->attributes.end()) {
        return {kAXErrorSuccess, value->second};
    }
    AXValue list;
    list.kind = AXValue::Kind::elements;
    if (attribute == "AXChildren") {
        list.elements = elements(node->children);
        return {kAXErrorSuccess, std::move(list)};
    }
    if (attribute == "AXWindows" && node->windows) {
        list.elements = elements(*node->windows);
        return {kAXErrorSuccess, std::move(list)};
    }
    return {kAXErrorAttributeUnsupported, {}};
}

bool FakeAccessibility::equal(const AXUIElement& a, const AXUIElement& b) {
    return idOf(a) == idOf(b);
}

std::vector<AXUIElement> FakeAccessibility::elements(const std::vector<std::string>& ids) const {
    std::vector<AXUIElement> result;
    result.reserve(ids.size());
    for (const std::string& id : ids) result.push_back(element(id));
    return result;
}

}  // namespace tovik
