#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seams/accessibility.h"

namespace tovik {

// One element of the fake accessibility tree: its attribute values, its children, and the
// result codes injected for some of its attributes.
struct FakeAXNode {
    // Values by attribute name. "AXChildren" and "AXWindows" are answered from the id lists
    // below unless a value is set here, which then wins (a value of the wrong type).
    std::map<std::string, AXValue, std::less<>> attributes;
    std::vector<std::string> children;                // "AXChildren", as node ids
    std::optional<std::vector<std::string>> windows;  // "AXWindows", applications only
    // A code answered instead of the value, for reads and writes of that attribute.
    std::map<std::string, AXError, std::less<>> failures;

    FakeAXNode& set(std::string_view attribute, AXValue value);
    FakeAXNode& setText(std::string_view attribute, std::string text);
    FakeAXNode& setClasses(std::vector<std::string> classes);
    FakeAXNode& setMinimized(bool minimized);
    FakeAXNode& erase(std::string_view attribute);
    FakeAXNode& fail(std::string_view attribute, AXError code);
    FakeAXNode& heal(std::string_view attribute);
};

// A process of an application, as the running-application lookup lists it.
struct FakeApplication {
    std::string identifier;  // "com.microsoft.teams2", "com.google.Chrome"
    std::int32_t pid = 0;
    bool terminated = false;
    std::string node;  // id of the application's root element
};

// An in-memory desktop of applications and their element trees, loaded from JSON and
// edited by tests between polls (or from a request hook) to script a call.
//
// Fixture: {"applications": [app...]}; app: node members plus "identifier", "pid",
// "terminated" and "windows" (a list of nodes). Node members, all optional: "id";
// "role", "title", "value", "description", "document" (texts as "AXRole", "AXTitle",
// "AXValue", "AXDescription", "AXDocument"); "classes" ("AXDOMClassList"); "minimized"
// ("AXMinimized"); "children" (nodes); "fail" (attribute to result code); "raw" (attribute
// to a value of any kind: string, bool, number, list of strings, null for none, an object
// for a kind no reader expects). Nodes without "id" get one.
class FakeAXTree {
  public:
    FakeAXTree() = default;
    explicit FakeAXTree(const nlohmann::json& fixture) { load(fixture); }

    // Adds the applications of a fixture, after those already there. Throws on a fixture
    // that does not follow the format or repeats an id.
    void load(const nlohmann::json& fixture);
    void loadFile(const std::string& path);

    // Adds a node (with its subtree) as the last child of parent, or at index; returns its id.
    std::string addChild(std::string_view parent, const nlohmann::json& node,
                         std::optional<std::size_t> index = std::nullopt);
    // Adds a window to an application's root element; returns its id.
    std::string addWindow(std::string_view application, const nlohmann::json& node);
    // Takes a node out of its parent's children or window list and forgets its subtree;
    // handles to it answer "invalid element" from then on.
    void remove(std::string_view id);

    bool has(std::string_view id) const { return nodes_.contains(id); }
    FakeAXNode& node(std::string_view id);
    const FakeAXNode* find(std::string_view id) const;

    // The applications in the order the running-application lookup lists them.
    std::vector<FakeApplication> applications;
    FakeApplication& application(std::string_view node);

  private:
    std::string addNode(const nlohmann::json& node, const std::string& parent);
    void forget(const std::string& id);

    std::map<std::string, FakeAXNode, std::less<>> nodes_;
    std::map<std::string, std::string, std::less<>> parents_;
    int nextId_ = 0;
};

// The value a fixture's "raw" member stands for.
AXValue fakeValueFromJson(const nlohmann::json& value);

}  // namespace tovik
