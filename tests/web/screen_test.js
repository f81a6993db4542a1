// The page's screen drawing (web/screen.js) under node, on a canvas that
// only keeps the pixels: the cells of a double-byte character and hidden
// (secret) cells drawn as the terminal shows them; and the Shift-JIS bytes
// the page types each character as, held against the host's iconv CP932,
// which the terminal's typing goes by.
//
//   node tests/web/screen_test.js BUILD_WEB_DIR
"use strict";
const assert = require("assert");
const {execFileSync} = require("child_process");
const fs = require("fs");
const path = require("path");
const vm = require("vm");

const pageDir = path.resolve(process.argv[2], "page");
const context = vm.createContext({atob, TextDecoder, Map, Uint8Array, Uint16Array, Uint32Array});
for (const f of ["font.js", "screen.js"])
  vm.runInContext(fs.readFileSync(path.join(pageDir, f), "utf8"), context);
const screen = context.KukakuScreen;

// The 640 x 400 pixels of the screen whose first row holds `row` (code
// words; the rest blank), every cell white on black unless `attributes`
// gives the first row's.
function draw(row, attributes = []) {
  const codes = new Uint16Array(2000).fill(0x20), attrs = new Uint8Array(2000).fill(0xE1);
  row.forEach((code, i) => { codes[i] = code; });
  attributes.forEach((a, i) => { attrs[i] = a; });
  let pixels = null;
  const g = {
    createImageData: (w, h) => ({data: new Uint8ClampedArray(w * h * 4)}),
    putImageData: (image) => { pixels = new Uint32Array(image.data.buffer); },
  };
  screen.draw({getContext: () => g}, codes, attrs, null);
  return pixels;
}
// The dots of cells [from, to) of the first row.
function cells(pixels, from, to) {
  const out = [];
  for (let y = 0; y < 16; y++) out.push(Array.from(pixels.subarray(y * 640 + from * 8, y * 640 + to * 8)));
  return JSON.stringify(out);
}

const LEFT = 0x2110, RIGHT = LEFT | 0x80;  // 亜 (JIS 3021h), its two halves
const A = 0x41, SPACE = 0x20;
const blank = cells(draw([]), 0, 1);
const whole = cells(draw([LEFT, RIGHT]), 0, 2);
assert.notStrictEqual(whole, cells(draw([]), 0, 2), "a whole character has dots");

const cases = [
  // [what, the row's codes, the cell, what it must show]
  ["a left half whose right half was overwritten is blank", [LEFT, A], 0, blank],
  ["the character written over that right half is drawn", [LEFT, A], 1, cells(draw([SPACE, A]), 1, 2)],
  ["a right half on its own is blank", [A, RIGHT], 1, blank],
  // Hidden: nothing of the cell shows, neither its reverse nor its underline.
  ["a hidden cell in reverse is blank", [A], 0, blank, [0xE4]],
  ["a hidden cell underlined is blank", [A], 0, blank, [0xE8]],
];
for (const [what, row, cell, expected, attributes] of cases)
  assert.ok(cells(draw(row, attributes), cell, cell + 1) === expected, what);
assert.notStrictEqual(cells(draw([A], [0xE5]), 0, 1), blank, "a shown cell in reverse has its colour");
// A left half in the last column has no right half beside it.
const last = new Array(80).fill(SPACE);
last[79] = LEFT;
assert.ok(cells(draw(last), 79, 80) === blank, "a left half in the last column is blank");
console.log("ok: the screen's double-byte and hidden cells");

// Every BMP character past ASCII, one a line: iconv -c leaves the line of a
// character it cannot convert empty.
const characters = [];
for (let c = 0x80; c <= 0xFFFF; c++) if (c < 0xD800 || c > 0xDFFF) characters.push(String.fromCharCode(c));
const converted = execFileSync("iconv", ["-c", "-f", "UTF-8", "-t", "CP932"], {input: characters.join("\n") + "\n"});
const expected = [];
for (let at = 0, i = 0; i < converted.length; i++)
  if (converted[i] === 0x0A) {
    expected.push(Array.from(converted.subarray(at, i)));
    at = i + 1;
  }
assert.strictEqual(expected.length, characters.length, "iconv's lines");
const wrong = characters.filter((ch, i) => JSON.stringify(screen.sjisBytes(ch)) !== JSON.stringify(expected[i]))
  .map((ch) => "U+" + ch.charCodeAt(0).toString(16).toUpperCase());
assert.deepStrictEqual(wrong, [], "typed as iconv's CP932 has them");
console.log("ok: the typed characters' Shift-JIS");
