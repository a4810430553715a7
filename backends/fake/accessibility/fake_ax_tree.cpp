#include "backends/fake/accessibility/fake_ax_tree.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace tovik {
namespace {

AXValue textValue(std::string text) {
    AXValue value;
    value.kind = AXValue::Kind::text;
    value.text = std::move(text);
    return value;
}

// Fixture keys that stand for a text attribute.
const std::map<std::string, std::string, std::less<>> textKeys = {
    {"role", "AXRole"},         {"title", "AXTitle"},
    {"value", "AXValue"},       {"description", "AXDescription"},
    {"document", "AXDocument"},
};

}  // namespace

AXValue fakeValueFromJson(const nlohmann::json& json) {
    AXValue value;
    if (json.is_null()) return value;
    if (json.is_string()) return textValue(json.get<std::string>());
    if (json.is_boolean()) {
        value.kind = AXValue::Kind::boolean;
        value.boolean = json.get<bool>();
    } else if (json.is_number()) {
        value.kind = AXValue::Kind::number;
        value.number = json.get<double>();
    } else if (json.is_array() && std::all_of(json.begin(), json.end(),
                                              [](const auto& item) { return item.is_string(); })) {
        value.kind = AXValue::Kind::texts;
        value.texts = json.get<std::vector<std::string>>();
    } else {
        value.kind = AXValue::Kind::other;
    }
    return value;
}

FakeAXNode& FakeAXNode::set(std::string_view attribute, AXValue value) {
    attributes.insert_or_assign(std::string(attribute), std::move(value));
    return *this;
}

FakeAXNode& FakeAXNode::setText(std::string_view attribute, std::string text) {
    return set(attribute, textValue(std::move(text)));
}

FakeAXNode& FakeAXNode::setClasses(std::vector<std::string> classes) {
    AXValue value;
    value.kind = AXValue::Kind::texts;
    value.texts = std::move(classes);
    return set("AXDOMClassList", std::move(value));
}

FakeAXNode& FakeAXNode::setMinimized(bool minimized) {
    AXValue value;
    value.kind = AXValue::Kind::boolean;
    value.boolean = minimized;
    return set("AXMinimized", std::move(value));
}

FakeAXNode& FakeAXNode::erase(std::string_view attribute) {
    if (auto it = attributes.find(attribute); it != attributes.end()) attributes.erase(it);
    return *this;
}

FakeAXNode& FakeAXNode::fail(std::string_view attribute, AXError code) {
    failures.insert_or_assign(std::string(attribute), code);
    return *this;
}

FakeAXNode& FakeAXNode::heal(std::string_view attribute) {
    if (auto it = failures.find(attribute); it != failures.end()) failures.erase(it);
    return *this;
}

void FakeAXTree::load(const nlohmann::json& fixture) {
    for (const nlohmann::json& app : fixture.at("applications")) {
        FakeApplication application;
        application.identifier = app.at("identifier").get<std::string>();
        application.pid = app.at("pid").get<std::int32_t>();
        application.terminated = app.value("terminated", false);
        application.node = addNode(app, "");
        FakeAXNode& root = node(application.node);
        root.windows.emplace();
        for (const nlohmann::json& window : app.value("windows", nlohmann::json::array())) {
            root.windows->push_back(addNode(window, application.node));
        }
        applications.push_back(std::move(application));
    }
}

void FakeAXTree::loadFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open fixture " + path);
    load(nlohmann::json::parse(in));
}

std::string FakeAXTree::addNode(const nlohmann::json& json, const std::string& parent) {
    std::string id = "#";
    if (json.contains("id")) {
        id = json.at("id").get<std::string>();
    } else {
        id += std::to_string(++nextId_);
    }
    if (nodes_.contains(id)) throw std::invalid_argument("repeated node id " + id);
    FakeAXNode fresh;
    for (const auto& [key, attribute] : textKeys) {
        if (json.contains(key)) fresh.setText(attribute, json.at(key).get<std::string>());
    }
    if (json.contains("classes"))
        fresh.setClasses(json.at("classes").get<std::vector<std::string>>());
    if (json.contains("minimized")) fresh.setMinimized(json.at("minimized").get<bool>());
    const nlohmann::json failures = json.value("fail", nlohmann::json::object());
    for (const auto& [attribute, code] : failures.items())
        fresh.fail(attribute, code.get<AXError>());
    const nlohmann::json raw = json.value("raw", nlohmann::json::object());
    for (const auto& [attribute, value] : raw.items())
        fresh.set(attribute, fakeValueFromJson(value));
    nodes_.emplace(id, std::move(fresh));
    parents_.emplace(id, parent);
    // Children after the node itself, so a repeated id below is still caught.
    std::vector<std::string> children;
    for (const nlohmann::json& child : json.value("children", nlohmann::json::array())) {
        children.push_back(addNode(child, id));
    }
    node(id).children = std::move(children);
    return id;
}

std::string FakeAXTree::addChild(std::string_view parent, const nlohmann::json& json,
                                 std::optional<std::size_t> index) {
    node(parent);  // throws for an unknown parent before anything is added
    std::string id = addNode(json, std::string(parent));
    std::vector<std::string>& children = node(parent).children;
    const std::size_t at = std::min(index.value_or(children.size()), children.size());
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), id);
    return id;
}

std::string FakeAXTree::addWindow(std::string_view application, const nlohmann::json& json) {
    if (!node(application).windows) node(application).windows.emplace();
    std::string id = addNode(json, std::string(application));
    node(application).windows->push_back(id);
    return id;
}

void FakeAXTree::remove(std::string_view id) {
    auto parent = parents_.find(id);
    if (parent == parents_.end()) throw std::out_of_range("no node " + std::string(id));
    if (!parent->second.empty()) {
        FakeAXNode& owner = node(parent->second);
        std::erase(owner.children, id);
        if (owner.windows) std::erase(*owner.windows, id);
    }
    forget(std::string(id));
}

void FakeAXTree::forget(const std::string& id) {
    auto it = nodes_.find(id);
    std::vector<std::string> below = std::move(it->second.children);
    if (it->second.windows) {
        below.insert(below.end(), it->second.windows->begin(), it->second.windows->end());
    }
    nodes_.erase(it);
    parents_.erase(parents_.find(id));
    for (const std::string& child : below) forget(child);
}

FakeAXNode& FakeAXTree::node(std::string_view id) {
    auto it = nodes_.find(id);
    if (it == nodes_.end()) throw std::out_of_range("no node " + std::string(id));
    return it->second;
}

const FakeAXNode* FakeAXTree::find(std::string_view id) const {
    auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : &it->second;
}

FakeApplication& FakeAXTree::application(std::string_view node) {
    for (FakeApplication& app : applications) {
        if (app.node == node) return app;
    }
    throw std::out_of_range("no application " + std::string(node));
}

}  // namespace tovik
