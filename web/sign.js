// The drawing of the sign: one row per product, top to bottom as on the
// panel, each price in seven-segment digits as the display lights them.
import { PRODUCTS } from './products.js';

const SVG_NS = 'http://www.w3.org/2000/svg';

// One digit cell, in SVG units.
const W = 34;
const H = 60;
const T = 7; // segment thickness
const GAP = 1.2; // between two segments that meet
const STEP = W + 14; // from one cell to the next, the point between them

const ROW_H = 84;
const LABEL_W = 128;
const PAD = 18;
const MIN_CELLS = 4;
const POLE_H = 40; // below the sign: its pole, or the preview's band

const DIGITS = {
  0: 'abcdef', 1: 'bc', 2: 'abdeg', 3: 'abcdg', 4: 'bcfg',
  5: 'acdfg', 6: 'acdefg', 7: 'abc', 8: 'abcdefg', 9: 'abcdfg',
};
// A character the display has no digit for is shown as a dash.
const OTHER = 'g';

function el(name, attrs = {}, parent = null) {
  const node = document.createElementNS(SVG_NS, name);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
  if (parent) parent.appendChild(node);
  return node;
}

function horizontal(y, x0, x1) {
  const h = T / 2;
  return [[x0, y], [x0 + h, y - h], [x1 - h, y - h], [x1, y], [x1 - h, y + h], [x0 + h, y + h]];
}

function vertical(x, y0, y1) {
  const h = T / 2;
  return [[x, y0], [x + h, y0 + h], [x + h, y1 - h], [x, y1], [x - h, y1 - h], [x - h, y0 + h]];
}

const L = T / 2;
const R = W - T / 2;
const TOP = T / 2;
const MID = H / 2;
const BOT = H - T / 2;
const SEGMENTS = {
  a: horizontal(TOP, L + GAP, R - GAP),
  b: vertical(R, TOP + GAP, MID - GAP),
  c: vertical(R, MID + GAP, BOT - GAP),
  d: horizontal(BOT, L + GAP, R - GAP),
  e: vertical(L, MID + GAP, BOT - GAP),
  f: vertical(L, TOP + GAP, MID - GAP),
  g: horizontal(MID, L + GAP, R - GAP),
};

// "1,859" -> [{lit: 'bc', point: true}, {lit: 'abcdefg'}, ...]: a comma or a
// point lights the dot after the digit before it.
export function cellsOf(text) {
  const cells = [];
  for (const ch of text ?? '') {
    if ((ch === ',' || ch === '.') && cells.length > 0 && !cells[cells.length - 1].point) {
      cells[cells.length - 1].point = true;
    } else if (ch !== ' ') {
      cells.push({ lit: DIGITS[ch] ?? OTHER, point: false });
    }
  }
  return cells;
}

function drawCell(parent, x, y, cell) {
  const g = el('g', { class: 'chiffre', transform: `translate(${x} ${y}) skewX(-6)` }, parent);
  for (const [name, points] of Object.entries(SEGMENTS)) {
    const on = cell !== null && cell.lit.includes(name);
    el('polygon', {
      class: on ? 'segment allume' : 'segment',
      'data-segment': name,
      points: points.map((p) => p.join(',')).join(' '),
    }, g);
  }
  el('circle', {
    class: cell !== null && cell.point ? 'point allume' : 'point',
    cx: W + 6, cy: BOT, r: T / 2 + 0.5,
  }, g);
}

// Builds the drawing of `prices` (the six texts, or null when the display
// has acknowledged nothing yet). With `preview`, the drawing is of a set not
// shown yet: a band in place of the pole says so, its digits are of another
// colour, and only the rows in `preview.changed` stand out. Both drawings
// take the same room: a preview under the pointer moves nothing on the page.
export function drawSign(prices, title, preview = null) {
  const rows = PRODUCTS.map((p) => ({ ...p, cells: cellsOf(prices ? prices[p.key] : '') }));
  const cellCount = Math.max(MIN_CELLS, ...rows.map((r) => r.cells.length));
  const width = PAD * 2 + LABEL_W + cellCount * STEP;
  const height = PAD * 2 + rows.length * ROW_H;
  const svg = el('svg', {
    class: preview ? 'panneau apercu' : 'panneau',
    viewBox: `0 0 ${width} ${height + POLE_H}`,
    role: 'img',
  });
  el('title', {}, svg).textContent = title;
  if (preview) {
    const band = el('g', { class: 'bandeau' }, svg);
    el('rect', { x: 0, y: height + 4, width, height: POLE_H - 4, rx: 8 }, band);
    el('text', {
      x: width / 2, y: height + 2 + POLE_H / 2, 'text-anchor': 'middle', 'dominant-baseline': 'central',
    }, band).textContent = preview.label;
  } else {
    el('rect', { class: 'mat', x: width / 2 - 14, y: height - 4, width: 28, height: POLE_H + 4 }, svg);
  }
  el('rect', { class: 'caisson', x: 0, y: 0, width, height, rx: 14 }, svg);

  rows.forEach((row, i) => {
    const y = PAD + i * ROW_H;
    const same = preview && !preview.changed.has(row.key);
    const g = el('g', {
      class: `ligne produit-${row.key}${same ? ' inchange' : ''}`, 'data-produit': row.key,
    }, svg);
    el('rect', { class: 'plaque', x: PAD, y: y + 8, width: LABEL_W - 16, height: ROW_H - 16, rx: 6 }, g);
    const label = el('text', {
      class: 'etiquette', x: PAD + (LABEL_W - 16) / 2, y: y + ROW_H / 2,
      'text-anchor': 'middle', 'dominant-baseline': 'central',
    }, g);
    label.textContent = row.label;
    // Prices are right-aligned, as the display's fixed digit places are.
    const blank = cellCount - row.cells.length;
    for (let c = 0; c < cellCount; ++c) {
      const x = PAD + LABEL_W + c * STEP;
      drawCell(g, x, y + (ROW_H - H) / 2, c < blank ? null : row.cells[c - blank]);
    }
  });
  return svg;
}
