// Shared engine of the Meet-like and Teams-like call pages. A page script registers its
// tile builder with callPage(...); this file keeps the roster and applies changes to it.
//
// Roster state, as served by the page server at /_state (a JSON object, polled every
// 200 ms; an empty object keeps the page's default roster):
//   {"participants": [{"name": "Ana Lopez", "muted": true, "speaking": false,
//                      "self": false, "guest": false}, ...],
//    "extra": 50,        // that many more generated tiles ("Guest 001", ...)
//    "churn": 1000,      // every that many ms: move the speaker, flip a microphone and
//                        // replace one generated tile (0: never)
//    "title": "...",     // the document title (optional)
//    "location": "https://..."}  // the page goes there, as when the user leaves the call
//                                // for another page in the same tab (optional)
// URL fragment, read at load and on every change: "#extra=50&churn=1000" sets those two;
// "#title=..." sets the document title before the first tiles are shown;
// "#speak=Name", "#quiet", "#mute=Name", "#unmute=Name", "#add=Name", "#remove=Name"
// change the roster in place. "#ids" (at load) gives every div of a tile an id: Firefox
// leaves plain divs (no id, role or ARIA attribute) out of its accessibility tree where
// blocks surround them, and keeps them with an id, so the same tiles come in two shapes.
"use strict";

const tileIds = new URLSearchParams(location.hash.slice(1)).has("ids");
let nextTileId = 0;

function callPage(page) {
  const grid = document.getElementById("grid");
  let participants = page.defaultParticipants.map((p) => Object.assign({}, p));
  let extra = 0;
  let churnMs = 0;
  let churnTimer = null;
  let churnStep = 0;
  let guestSerial = 0;
  let generated = [];
  let lastServed = null;
  const tiles = new Map();  // key -> {element, participant JSON it shows}

  function guest(index) {
    guestSerial += 1;
    return { name: "Guest " + String(guestSerial).padStart(3, "0"), muted: index % 2 === 1,
             speaking: false, self: false, guest: false, generatedIndex: index };
  }

  function setExtra(count) {
    extra = Math.max(0, count | 0);
    while (generated.length < extra) generated.push(guest(generated.length));
    generated.length = extra;
  }

  function render() {
    const all = participants.concat(generated);
    const wanted = new Set();
    let previous = null;
    for (const p of all) {
      const key = p.name;
      wanted.add(key);
      const shown = JSON.stringify(p);
      let entry = tiles.get(key);
      if (!entry) {
        entry = { element: page.buildTile(p), shown };
        tiles.set(key, entry);
      } else if (entry.shown !== shown) {
        page.updateTile(entry.element, p);
        entry.shown = shown;
      }
      const expected = previous ? previous.nextSibling : grid.firstChild;
      if (expected !== entry.element) grid.insertBefore(entry.element, expected);
      previous = entry.element;
    }
    for (const [key, entry] of tiles) {
      if (!wanted.has(key)) {
        entry.element.remove();
        tiles.delete(key);
      }
    }
  }

  function setChurn(ms) {
    churnMs = Math.max(0, ms | 0);
    if (churnTimer) clearInterval(churnTimer);
    churnTimer = churnMs > 0 ? setInterval(churn, churnMs) : null;
  }

  function churn() {
    churnStep += 1;
    const pool = generated.length ? generated : participants.filter((p) => !p.self);
    if (!pool.length) return;
    for (const p of pool) p.speaking = false;
    pool[churnStep % pool.length].speaking = true;
    const flip = pool[(churnStep * 7) % pool.length];
    flip.muted = !flip.muted;
    if (generated.length) {
      const at = (churnStep * 3) % generated.length;
      generated[at] = guest(at);
    }
    render();
  }

  function byName(name) {
    return participants.find((p) => p.name === name);
  }

  function applyFragment() {
    const params = new URLSearchParams(location.hash.slice(1));
    for (const [command, value] of params) {
      if (command === "extra") setExtra(Number(value));
      else if (command === "title") document.title = value;
      else if (command === "churn") setChurn(Number(value));
      else if (command === "quiet") participants.forEach((p) => { p.speaking = false; });
      else if (command === "speak") participants.forEach((p) => { p.speaking = p.name === value; });
      else if (command === "mute" && byName(value)) byName(value).muted = true;
      else if (command === "unmute" && byName(value)) byName(value).muted = false;
      else if (command === "add" && !byName(value)) participants.push({ name: value, muted: false });
      else if (command === "remove") participants = participants.filter((p) => p.name !== value);
    }
    render();
  }

  function applyServed(text) {
    if (text === lastServed) return;
    lastServed = text;
    let state;
    try { state = JSON.parse(text); } catch (e) { return; }
    if (Array.isArray(state.participants)) participants = state.participants;
    if ("extra" in state) setExtra(state.extra);
    if ("churn" in state) setChurn(state.churn);
    if (typeof state.title === "string") document.title = state.title;
    if (typeof state.location === "string") {
      location.assign(state.location);
      return;
    }
    render();
  }

  async function poll() {
    try {
      const response = await fetch("/_state", { cache: "no-store" });
      if (response.ok) applyServed(await response.text());
    } catch (e) {
      // The server is gone or restarting: keep the roster as it is.
    }
    setTimeout(poll, 200);
  }

  window.addEventListener("hashchange", applyFragment);
  applyFragment();
  poll();
}

function element(tag, className, attributes, text) {
  const node = document.createElement(tag);
  if (tileIds && tag === "div") node.id = "t" + String(nextTileId++);
  if (className) node.className = className;
  for (const [name, value] of Object.entries(attributes || {})) node.setAttribute(name, value);
  if (text !== undefined) node.textContent = text;
  return node;
}
