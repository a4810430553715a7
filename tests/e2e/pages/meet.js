// Meet-like tiles. Tile root: class "dkjMxf" (+ "kssMZb" while speaking), exposed as a
// group. Inside: the name text first, the "FTMc0c" muted icon while muted, an options
// button, and on the user's own tile a self sentence and a "Backgrounds and effects"
// button.
"use strict";

const code = location.pathname.replace(/^\//, "") || "abc-defg-hij";
document.title = "Meet - " + code;
document.getElementById("code").textContent = code;

function fillMeetTile(root, p) {
  root.className = "tile dkjMxf" + (p.speaking ? " kssMZb speaking" : "");
  const label = root.querySelector(".XEazBc");
  const icon = label.querySelector(".FTMc0c");
  if (p.muted && !icon) {
    label.append(element("div", "FTMc0c icon", { role: "img", "aria-label": "Microphone off" }));
  } else if (!p.muted && icon) {
    icon.remove();
  }
}

// "#plainroots" (at load): tile roots are plain divs without a role, as Firefox leaves
// out of its tree where blocks surround them unless they have an id ("#ids").
const plainRoots = new URLSearchParams(location.hash.slice(1)).has("plainroots");

function buildMeetTile(p) {
  const root = element("div", "", plainRoots ? { "data-participant": p.name }
                                             : { role: "group", "data-participant": p.name });
  const frame = element("div", "koV58");
  const label = element("div", "XEazBc");
  label.append(element("div", "zWGUib", {}, p.name));
  frame.append(label);
  frame.append(element("button", "VfPpkd", { "aria-label": "More options for " + p.name }));
  if (p.self) {
    frame.append(element("div", "Fhkmwd", {}, "Others might see more of your background"));
    frame.append(element("button", "VfPpkd", { "aria-label": "Backgrounds and effects" }));
  }
  root.append(frame);
  fillMeetTile(root, p);
  return root;
}

callPage({
  defaultParticipants: [
    { name: "Tova Kim", muted: false, speaking: false, self: true },
    { name: "Ana Lopez", muted: false, speaking: true },
    { name: "Ben Ito", muted: true, speaking: false },
  ],
  buildTile: buildMeetTile,
  updateTile: fillMeetTile,
});
