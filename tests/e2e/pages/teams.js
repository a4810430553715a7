// Teams-like tiles: a menu item whose label packs the name and microphone state, holding
// a video frame that carries "vdi-frame-occlusion" while the participant speaks.
"use strict";

function teamsLabel(p) {
  return (p.self ? "Myself video, " : "") + p.name + (p.guest ? " (Guest)" : "") +
         (p.muted ? ", muted" : "") + ", Context menu";
}

function fillTeamsTile(root, p) {
  root.setAttribute("aria-label", teamsLabel(p));
  const frame = root.firstChild;
  frame.className = "fui-Primitive tile-frame" + (p.speaking ? " vdi-frame-occlusion speaking" : "");
}

function buildTeamsTile(p) {
  const root = element("div", "tile fui-MenuItem", { role: "menuitem", tabindex: "-1" });
  const frame = element("div", "", { role: "group", "aria-label": "Video of " + p.name });
  const initials = p.name.split(" ").map((word) => word[0]).join("");
  frame.append(element("div", "fui-Avatar", {}, initials));
  root.append(frame);
  fillTeamsTile(root, p);
  return root;
}

callPage({
  defaultParticipants: [
    { name: "Tova Kim", muted: false, speaking: false, self: true },
    { name: "Ana Lopez", muted: false, speaking: true },
    { name: "Ben Ito", muted: true, speaking: false },
    { name: "Cleo Park", muted: false, speaking: false, guest: true },
  ],
  buildTile: buildTeamsTile,
  updateTile: fillTeamsTile,
});
