// The PC-98 text screen on a canvas: 80 x 25 cells of 8 x 16 dots from the
// text VRAM's code words and attribute bytes, the glyphs from the shinonome
// bitmaps (font.js); the frame pieces, block elements and the characters
// the font lacks (NEC's row 13 among them) drawn here, as the terminal shows
// them.  Also the Shift-JIS tables the page types with.
"use strict";

var KukakuScreen = (function () {
  var COLUMNS = 80, ROWS = 25, W = 8, H = 16;

  function decodeBase64(text) {
    var s = atob(text), out = new Uint8Array(s.length);
    for (var i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
    return out;
  }
  var ank = decodeBase64(KUKAKU_FONT.ank);
  var kanji = decodeBase64(KUKAKU_FONT.kanji);
  var sjisDecoder = new TextDecoder("shift_jis");

  // Shift-JIS (CP932) of every character: the first code in order that
  // decodes to it, NEC's selection of IBM extensions (EDxx, EExx) passed
  // over for IBM's own, as Windows encodes.
  var toSjis = new Map();
  (function () {
    for (var b = 0xA1; b <= 0xDF; b++) toSjis.set(sjisDecoder.decode(new Uint8Array([b])), [b]);
    for (var lead = 0x81; lead <= 0xFC; lead++) {
      if (lead > 0x9F && lead < 0xE0) continue;
      if (lead === 0xED || lead === 0xEE) continue;
      for (var trail = 0x40; trail <= 0xFC; trail++) {
        if (trail === 0x7F) continue;
        var ch = sjisDecoder.decode(new Uint8Array([lead, trail]));
        if (ch.length === 1 && ch !== "\uFFFD" && !toSjis.has(ch)) toSjis.set(ch, [lead, trail]);
      }
    }
  })();

  // The characters CP932 takes in one way only, as the host's iconv does
  // when the terminal types them: a Mac's IME gives 〜 (U+301C) and
  // − (U+2212) where Windows gives ～ and －.
  [[0xA2, 0x81, 0x91], [0xA3, 0x81, 0x92], [0xA5, 0x5C], [0xAC, 0x81, 0xCA], [0x2014, 0x81, 0x5C],
    [0x2016, 0x81, 0x61], [0x203E, 0x7E], [0x2212, 0x81, 0x7C], [0x301C, 0x81, 0x60]]
    .forEach(function (m) { toSjis.set(String.fromCharCode(m[0]), m.slice(1)); });

  // The bytes a text is typed as; characters without a Shift-JIS form are
  // left out.
  function sjisBytes(text) {
    var out = [];
    for (var ch of text) {
      var c = ch.codePointAt(0);
      if (c < 0x80) out.push(c);
      else if (toSjis.has(ch)) out.push.apply(out, toSjis.get(ch));
    }
    return out;
  }

  function jisToSjis(jis) {
    var j1 = jis >> 8, j2 = jis & 0xFF;
    var s1 = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0);
    var s2 = j2 + (j1 & 1 ? (j2 >= 0x60 ? 0x20 : 0x1F) : 0x7E);
    return [s1, s2];
  }

  // Box drawing: the weight of each arm, left, up, right, down (0 none,
  // 1 light, 2 heavy, 3 double), for U+2500-257F (font.py reads them from
  // the characters' names).
  function boxArms(cp) {
    if (cp < 0x2500 || cp > 0x257F) return null;
    var i = (cp - 0x2500) * 4, arms = [];
    for (var k = 0; k < 4; k++) arms.push(+KUKAKU_FONT.box[i + k]);
    return arms[0] + arms[1] + arms[2] + arms[3] ? arms : null;
  }

  // A glyph of width w (8 or 16) as rows of bits, drawn by rule: frame
  // pieces, blocks, triangles and diagonals; null for others.
  function ruledGlyph(cp, w) {
    var rows = new Uint16Array(H), full = (1 << w) - 1;
    function dot(x, y) { if (x >= 0 && x < w && y >= 0 && y < H) rows[y] |= 1 << (w - 1 - x); }
    var arms = boxArms(cp);
    if (arms) {
      var cx = w / 2 - 1, cy = H / 2 - 1;
      var spans = [[0, cx + 1], [0, cy + 1], [cx, w], [cy, H]];
      for (var a = 0; a < 4; a++) {
        var weight = arms[a];
        if (!weight) continue;
        var offsets = weight === 1 ? [0] : weight === 2 ? [0, 1] : [-1, 2];
        for (var k = 0; k < offsets.length; k++)
          for (var t = spans[a][0]; t < spans[a][1]; t++) {
            if (a === 0 || a === 2) dot(t, cy + offsets[k]);
            else dot(cx + offsets[k], t);
          }
      }
      return rows;
    }
    var y, x;
    if (cp >= 0x2581 && cp <= 0x2588) {  // lower eighths
      for (y = H - (cp - 0x2580) * 2; y < H; y++) rows[y] = full;
      return rows;
    }
    if (cp >= 0x2589 && cp <= 0x258F) {  // left eighths
      var cols = Math.round((0x2590 - cp) * w / 8);
      for (y = 0; y < H; y++) rows[y] = (full << (w - cols)) & full;
      return rows;
    }
    if (cp === 0x2594) { rows[0] = rows[1] = full; return rows; }
    if (cp === 0x2595) { for (y = 0; y < H; y++) rows[y] = 1; return rows; }
    if (cp >= 0x25E2 && cp <= 0x25E5 || cp >= 0x2571 && cp <= 0x2573) {
      for (y = 0; y < H; y++)
        for (x = 0; x < w; x++) {
          var u = (x + 0.5) / w, v = (y + 0.5) / H;
          var on = cp === 0x25E2 ? u + v >= 1 : cp === 0x25E3 ? v >= u : cp === 0x25E4 ? u + v <= 1
            : cp === 0x25E5 ? u >= v : false;
          if (cp === 0x2571 || cp === 0x2573) on = on || Math.abs(u + v - 1) < 0.6 / w;
          if (cp === 0x2572 || cp === 0x2573) on = on || Math.abs(u - v) < 0.6 / w;
          if (on) dot(x, y);
        }
      return rows;
    }
    return null;
  }

  // A character drawn with the browser's own font, for what neither the
  // bitmaps nor the rules have (NEC's row 13: circled numbers, Roman
  // numerals, units).
  var scratch = null;
  function textGlyph(text, w) {
    if (!scratch) {
      scratch = document.createElement("canvas");
      scratch.width = 16;
      scratch.height = 16;
    }
    var g = scratch.getContext("2d", {willReadFrequently: true});
    g.clearRect(0, 0, 16, 16);
    g.fillStyle = "#fff";
    g.font = "15px monospace";
    g.textBaseline = "middle";
    g.textAlign = "center";
    g.fillText(text, w / 2, 8, w);
    var px = g.getImageData(0, 0, 16, 16).data, rows = new Uint16Array(H);
    for (var y = 0; y < H; y++)
      for (var x = 0; x < w; x++)
        if (px[(y * 16 + x) * 4 + 3] >= 96) rows[y] |= 1 << (w - 1 - x);
    return rows;
  }

  // What the terminal shows for the one-byte codes 80h-9Fh and E0h-F0h.
  var ANK_80 = [0x2581, 0x2582, 0x2583, 0x2584, 0x2585, 0x2586, 0x2587, 0x2588, 0x258F, 0x258E, 0x258D,
    0x258C, 0x258B, 0x258A, 0x2589, 0x253C, 0x2534, 0x252C, 0x2524, 0x251C, 0x2594, 0x2500, 0x2502, 0x2595,
    0x250C, 0x2510, 0x2514, 0x2518, 0x256D, 0x256E, 0x2570, 0x256F];
  var ANK_E0 = [0x2550, 0x255E, 0x256A, 0x2561, 0x25E2, 0x25E3, 0x25E5, 0x25E4, 0x2660, 0x2665, 0x2666,
    0x2663, 0x25CF, 0x25CB, 0x2571, 0x2572, 0x2573];

  function fromAnk(code) {
    var rows = new Uint16Array(H);
    for (var y = 0; y < H; y++) rows[y] = ank[code * H + y];
    return rows;
  }
  function fromCodePoint(cp, w) { return ruledGlyph(cp, w) || textGlyph(String.fromCodePoint(cp), w); }

  // NEC's one-column rows 9-11 (JIS 29xx-2Bxx): the roman set, the
  // katakana, then frame pieces and marks.
  // The kana past the JIS X 0201 set are their plain kana (as the terminal
  // shows them) with the sound mark drawn on.
  var SMALL_AND_OLD = [0xB2, 0xB4, 0xDC, 0xB6, 0xB9];  // ヰ ヱ ヮ ヵ ヶ
  var MARKS = [0x20, 0x201D, 0x201E, 0x2019, 0xA8, 0x2018, 0x201C, 0x5B, 0x5D, 0x3C, 0x3E, 0xAB, 0xBB,
    0xFF62, 0xFF63, 0x5B, 0x5D, 0x2012];
  function withMark(rows, round) {
    rows = rows.slice();
    if (round) { rows[0] |= 0x02; rows[1] |= 0x05; rows[2] |= 0x02; }
    else { rows[0] |= 0x05; rows[1] |= 0x05; }
    return rows;
  }
  function oneColumnGlyph(jis) {
    var row = jis >> 8, col = jis & 0xFF;
    if (row === 0x29) return fromAnk(col);
    if (row === 0x2A) {
      if (col <= 0x5F) return fromAnk(0xA1 + col - 0x21);
      if (col <= 0x64) return fromAnk(SMALL_AND_OLD[col - 0x60]);
      if (col === 0x65) return withMark(fromAnk(0xB3), false);                       // ヴ
      if (col <= 0x74) return withMark(fromAnk(0xB6 + col - 0x66), false);           // ガ to ド
      return withMark(fromAnk(0xCA + ((col - 0x75) >> 1)), (col - 0x75) & 1);       // バ パ to ボ ポ
    }
    if (col >= 0x24 && col <= 0x6F) return fromCodePoint(0x2500 + col - 0x24, W);  // frame pieces
    var cp = MARKS[col <= 0x23 ? col - 0x21 : col - 0x70 + 3];
    return cp < 0x80 ? fromAnk(cp) : cp >= 0xFF61 ? fromAnk(cp - 0xFF61 + 0xA1) : textGlyph(String.fromCodePoint(cp), W);
  }

  // The glyph of a cell: {rows, width}; width 0 for the right half of a
  // double-byte character.
  var glyphs = new Map();
  function glyphFor(code) {
    var g = glyphs.get(code);
    if (g) return g;
    var hi = code >> 8, lo = code & 0xFF;
    if (hi === 0) {
      if (lo >= 0x80 && lo <= 0x9F) g = {rows: fromCodePoint(ANK_80[lo - 0x80], W), width: 1};
      else if (lo >= 0xE0 && lo <= 0xF0) g = {rows: fromCodePoint(ANK_E0[lo - 0xE0], W), width: 1};
      else g = {rows: fromAnk(lo < 0x20 || lo === 0x7F ? 0x20 : lo), width: 1};
    } else if (lo & 0x80) {
      g = {rows: null, width: 0};
    } else {
      var jis = (((lo & 0x7F) + 0x20) << 8) | hi;
      if ((jis >> 8) >= 0x29 && (jis >> 8) <= 0x2B) {
        g = {rows: oneColumnGlyph(jis), width: 1};
      } else {
        var at = ((jis >> 8) - 0x21) * 94 + ((jis & 0xFF) - 0x21), rows = new Uint16Array(H), any = 0;
        if (at >= 0 && at < 94 * 94 && (jis & 0xFF) >= 0x21 && (jis & 0xFF) <= 0x7E)
          for (var y = 0; y < H; y++) any |= rows[y] = (kanji[at * 32 + y * 2] << 8) | kanji[at * 32 + y * 2 + 1];
        if (!any) rows = textGlyph(sjisDecoder.decode(new Uint8Array(jisToSjis(jis))), 16);
        g = {rows: rows, width: 2};
      }
    }
    glyphs.set(code, g);
    return g;
  }

  // The eight digital colours by bits 7-5 of the attribute (green, red, blue).
  function colour(attr) {
    var g = attr & 0x80 ? 255 : 0, r = attr & 0x40 ? 255 : 0, b = attr & 0x20 ? 255 : 0;
    return 0xFF000000 | (b << 16) | (g << 8) | r;
  }

  // Draws the cells into the canvas, and the cursor (column, row; none
  // when null) as a bar under its cell.
  function draw(canvas, codes, attrs, cursor) {
    var g = canvas.getContext("2d");
    var image = g.createImageData(COLUMNS * W, ROWS * H);
    var px = new Uint32Array(image.data.buffer);
    for (var r = 0; r < ROWS; r++)
      for (var c = 0; c < COLUMNS;) {
        var code = codes[r * COLUMNS + c], attr = attrs[r * COLUMNS + c];
        var glyph = glyphFor(code), width = glyph.width || 1;
        // A left half without its right half beside it shows as a blank
        // cell, as in the terminal.
        var whole = width === 1 || (c + 1 < COLUMNS && codes[r * COLUMNS + c + 1] === (code | 0x80));
        if (!whole) width = 1;
        var fg = colour(attr), bg = 0xFF000000, shown = attr & 0x01 && glyph.rows && whole;
        // A hidden cell is blank: neither reverse nor underline shows.
        var hidden = !(attr & 0x01);
        if (attr & 0x04 && !hidden) { bg = fg; fg = 0xFF000000; }
        var cw = width * W;
        for (var y = 0; y < H; y++) {
          var bits = shown ? glyph.rows[y] : 0;
          if (attr & 0x08 && !hidden && y === H - 1) bits = 0xFFFF;
          var base = (r * H + y) * COLUMNS * W + c * W;
          for (var x = 0; x < cw; x++) px[base + x] = (bits >> (glyph.width === 2 ? 15 - x : 7 - x)) & 1 ? fg : bg;
        }
        c += width;
      }
    if (cursor)
      for (var y = H - 2; y < H; y++)
        for (var x = 0; x < W; x++) px[(cursor[1] * H + y) * COLUMNS * W + cursor[0] * W + x] = 0xFFFFFFFF;
    g.putImageData(image, 0, 0);
  }

  return {draw: draw, sjisBytes: sjisBytes, COLUMNS: COLUMNS, ROWS: ROWS};
})();
