#include "core/meet/meet_reader.h"

#include <algorithm>

#include "core/ax/ax_access.h"
#include "core/meet/meet_call_key.h"
#include "core/meet/meet_tile.h"
#include "core/meet/meet_vocabulary.h"

namespace tovik {
namespace {

bool holds(const std::vector<std::string>& classes, std::string_view name) {
    return std::find(classes.begin(), classes.end(), name) != classes.end();
}

}  // namespace

ReaderResult MeetReader::read(const AXUIElement& window) {
    AXIdentity identity(ax_, window);

    // An unreadable address, or one without a key, leaves the call as it was.
    std::optional<std::string> key;
    if (AXRead<std::string> document = readAttribute<std::string>(ax_, window, "AXDocument");
        document.hasValue()) {
        key = meetCallKey(document.value);
    }
    const bool callChanged = key && (!callKey_ || *callKey_ != *key);

    if (!window_ || !(*window_ == identity) || callChanged) {
        window_ = identity;
        call_.reset();
    }
    if (key) callKey_ = std::move(key);

    TileScan scan;
    collectTiles(window, 0, scan);
    return call_.observe(scan.tiles, !scan.readFailed);
}

void MeetReader::collectTiles(const AXUIElement& element, int depth, TileScan& scan) {
    if (depth > windowDepth) return;

    AXRead<std::vector<std::string>> classes =
        readAttribute<std::vector<std::string>>(ax_, element, "AXDOMClassList");
    if (classes.isFailed()) {
        scan.readFailed = true;
        return;
    }
    if (classes.hasValue() && holds(classes.value, meetTileClass)) {
        // A tile root: its subtree is not searched for further tiles, also when it yields
        // no name (a presentation, for example).
        TileContents contents;
        readTile(element, 0, contents);
        if (contents.readFailed) scan.readFailed = true;
        if (std::optional<std::string> name = meetTileName(contents.texts)) {
            MeetTile tile;
            tile.name = std::move(*name);
            tile.classes.insert(classes.value.begin(), classes.value.end());
            tile.hasSelfHint = contents.hasSelfHint;
            tile.hasMutedIcon = contents.hasMutedIcon;
            scan.tiles.push_back(std::move(tile));
        }
        return;
    }

    AXRead<std::vector<AXUIElement>> children =
        readAttribute<std::vector<AXUIElement>>(ax_, element, "AXChildren");
    if (children.isFailed()) {
        scan.readFailed = true;
        return;
    }
    for (const AXUIElement& child : children.value) collectTiles(child, depth + 1, scan);
}

void MeetReader::readTile(const AXUIElement& element, int depth, TileContents& contents) {
    if (depth > tileDepth) return;

    // A failed role is remembered, but the rest of the element is still read.
    AXRead<std::string> role = readAttribute<std::string>(ax_, element, "AXRole");
    if (role.isFailed()) contents.readFailed = true;
    const bool staticText = role.hasValue() && role.value == "AXStaticText";
    if (staticText) {
        AXRead<std::string> value = readAttribute<std::string>(ax_, element, "AXValue");
        if (value.isFailed()) contents.readFailed = true;
        if (value.hasValue() && !value.value.empty()) {
            if (isMeetSelfSentence(value.value)) contents.hasSelfHint = true;
            contents.texts.push_back(std::move(value.value));
        }
    }

    // Once the icon is found, no further class lists of this tile are read.
    if (!contents.hasMutedIcon) {
        AXRead<std::vector<std::string>> classes =
            readAttribute<std::vector<std::string>>(ax_, element, "AXDOMClassList");
        if (classes.isFailed()) contents.readFailed = true;
        if (classes.hasValue()) contents.hasMutedIcon = holds(classes.value, meetMutedIconClass);
    }

    // Controls: a self button's description or title.
    if (!contents.hasSelfHint && role.hasValue() && !staticText) {
        for (std::string_view attribute : {"AXDescription", "AXTitle"}) {
            std::optional<std::string> label = str(ax_, element, attribute);
            if (label && isMeetSelfControlLabel(*label)) {
                contents.hasSelfHint = true;
                break;
            }
        }
    }

    AXRead<std::vector<AXUIElement>> children =
        readAttribute<std::vector<AXUIElement>>(ax_, element, "AXChildren");
    if (children.isFailed()) {
        contents.readFailed = true;
        return;
    }
    for (const AXUIElement& child : children.value) readTile(child, depth + 1, contents);
}

}  // namespace tovik
