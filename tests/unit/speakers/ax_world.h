#pragma once
// A fake desktop for the accessibility tests: a tree loaded from fixtures under
// tests/fixtures/ax, the fake accessibility interface and running-application lookup.
#include <fstream>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "backends/fake/accessibility/fake_accessibility.h"
#include "backends/fake/accessibility/fake_ax_tree.h"
#include "backends/fake/accessibility/fake_running_apps.h"

namespace tovik::testing {

struct AXWorld {
    FakeAXTree tree;
    FakeAccessibility ax{tree};
    FakeRunningApps apps{tree};

    AXWorld() = default;
    AXWorld(std::initializer_list<const char*> fixtures) {
        for (const char* name : fixtures)
            tree.loadFile(std::string(TOVIK_AX_FIXTURES) + "/" + name);
    }
    explicit AXWorld(const nlohmann::json& fixture) { tree.load(fixture); }
    // The fakes refer to the tree of this world.
    AXWorld(const AXWorld&) = delete;
    AXWorld& operator=(const AXWorld&) = delete;

    // A fresh handle to a node.
    AXUIElement el(const std::string& id) const { return ax.element(id); }
};

// One node (with its subtree) from a fixture that holds a single node, for a test to add
// to a loaded tree (FakeAXTree::addWindow, addChild).
inline nlohmann::json fixtureNode(const std::string& name) {
    const std::string path = std::string(TOVIK_AX_FIXTURES) + "/" + name;
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open fixture " + path);
    return nlohmann::json::parse(in);
}

// A list of nodes. Lists in tests are built as Nodes, never as a braced list of one json
// value, which would be taken for a copy of that value.
using Nodes = std::vector<nlohmann::json>;

// The "fail" member of a node whose `attribute` answers `code`.
inline nlohmann::json fails(const std::string& attribute, AXError code = kAXErrorFailure) {
    return nlohmann::json::object({{attribute, code}});
}

// `levels` nested groups with `leaf` at the bottom: added as a child of a node at level d,
// the leaf ends up at level d + levels + 1.
inline nlohmann::json chain(int levels, nlohmann::json leaf) {
    for (int i = 0; i < levels; ++i) {
        leaf = {{"role", "AXGroup"}, {"children", Nodes{leaf}}};
    }
    return leaf;
}

}  // namespace tovik::testing
