// The stations around ours, under the signs: where each product of the sign
// stands against them (a compact table), a small chart per product of the
// last 30 days of our price against the local median, and the stations
// themselves. The figures come from GET /api/v1/competitors; only the
// drawing is done here.
import { h } from './dom.js';

const SVG = 'http://www.w3.org/2000/svg';
const DAY_MS = 86400000;
export const CHART_DAYS = 30;

// 1.829 -> "1,829"; a median between two prices keeps its fourth decimal.
export function euroText(value) {
  if (value === null || value === undefined) return '\u2014';
  const four = value.toFixed(4);
  return (four.endsWith('0') ? value.toFixed(3) : four).replace('.', ',');
}

// +0.02 -> "+0,020"; a gap below zero takes the minus sign.
export function gapText(value) {
  if (value === null || value === undefined) return '\u2014';
  const text = euroText(Math.abs(value));
  if (Math.abs(value) < 0.00005) return text;
  return `${value > 0 ? '+' : '\u2212'}${text}`;
}

// 1 of 5 -> "1ᵉʳ sur 5", 4 of 5 -> "4ᵉ sur 5".
export function rankText(rank, of) {
  if (rank === null || rank === undefined) return '\u2014';
  return `${rank}${rank === 1 ? '\u1d49\u02b3' : '\u1d49'} sur ${of}`;
}

// A competitor's price as published, with a comma, and why it is left out.
export function publishedText(fuel) {
  const price = String(fuel.price).replace('.', ',');
  return fuel.status === 'counted' ? price : `${price} (${fuel.status_label})`;
}

// The compact table's rows: one per product of the sign with a fuel.
export function marketRows(answer) {
  return (answer?.products ?? []).map((p) => ({
    product: p.product,
    cells: [
      p.label,
      p.shown ?? '\u2014',
      euroText(p.min),
      euroText(p.median),
      euroText(p.max),
      gapText(p.gap_to_median),
      rankText(p.rank, p.rank_of),
    ],
    // Dearer than the median: what the manager looks at first.
    kind: p.gap_to_median > 0 ? 'plus-cher' : (p.gap_to_median < 0 ? 'moins-cher' : ''),
    leftOut: p.left_out,
  }));
}

function svg(tag, attrs = {}, ...children) {
  const node = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
  for (const child of children) {
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

// The points of one product over the last CHART_DAYS days up to `today`
// ("2027-01-05"), as {day index, ours, median}.
export function chartPoints(history, product, today) {
  const end = Date.parse(`${today}T00:00:00Z`);
  return (history ?? [])
    .filter((p) => p.product === product)
    .map((p) => ({ x: (Date.parse(`${p.day}T00:00:00Z`) - end) / DAY_MS + CHART_DAYS - 1,
      ours: p.ours, median: p.median }))
    .filter((p) => p.x >= 0 && p.x < CHART_DAYS && (p.ours !== null || p.median !== null));
}

const W = 300;
const H = 110;
const LEFT = 42;
const RIGHT = 6;
const TOP = 8;
const BOTTOM = 18;

const xs = (x) => LEFT + (x / (CHART_DAYS - 1)) * (W - LEFT - RIGHT);

// One product's chart: our price and the local median, day by day.
export function drawChart(label, points) {
  const values = points.flatMap((p) => [p.ours, p.median]).filter((v) => v !== null && v !== undefined);
  let low = Math.min(...values);
  let high = Math.max(...values);
  if (!(high > low)) {
    low -= 0.01;
    high += 0.01;
  }
  const pad = (high - low) * 0.1;
  low -= pad;
  high += pad;
  const ys = (v) => TOP + ((high - v) / (high - low)) * (H - TOP - BOTTOM);
  const title = `${label}\u00a0: notre prix et la médiane locale, ${CHART_DAYS} derniers jours`;
  const root = svg('svg', { class: 'courbe', viewBox: `0 0 ${W} ${H}`, role: 'img',
    'aria-label': title, 'data-courbe': label }, svg('title', {}, title));
  root.append(svg('line', { class: 'axe', x1: LEFT, y1: H - BOTTOM, x2: W - RIGHT, y2: H - BOTTOM }));
  root.append(svg('text', { class: 'graduation', x: LEFT - 4, y: ys(high - pad) + 4, 'text-anchor': 'end' },
    euroText(high - pad)));
  root.append(svg('text', { class: 'graduation', x: LEFT - 4, y: ys(low + pad) + 4, 'text-anchor': 'end' },
    euroText(low + pad)));
  root.append(svg('text', { class: 'graduation', x: LEFT, y: H - 4 }, `J\u2212${CHART_DAYS - 1}`));
  root.append(svg('text', { class: 'graduation', x: W - RIGHT, y: H - 4, 'text-anchor': 'end' },
    'aujourd\u2019hui'));
  for (const [key, cls] of [['median', 'mediane'], ['ours', 'nous']]) {
    const drawn = points.filter((p) => p[key] !== null && p[key] !== undefined);
    if (drawn.length > 1) {
      root.append(svg('polyline', { class: cls,
        points: drawn.map((p) => `${xs(p.x).toFixed(1)},${ys(p[key]).toFixed(1)}`).join(' ') }));
    }
    for (const p of drawn) {
      root.append(svg('circle', { class: cls, cx: xs(p.x).toFixed(1), cy: ys(p[key]).toFixed(1), r: 2.5 }));
    }
  }
  return root;
}

export class CompetitorsPart {
  constructor() {
    this.root = document.getElementById('concurrents');
    this.note = document.getElementById('concurrents-note');
    this.body = document.querySelector('#marche tbody');
    this.charts = document.getElementById('marche-courbes');
    this.stations = document.querySelector('#voisines tbody');
    this.band = document.getElementById('concurrents-bande');
    this.key = '';
  }

  // `today`: the browser's UTC date, which the history's days are in.
  render(answer, today = new Date().toISOString().slice(0, 10)) {
    const configured = Boolean(answer?.configured);
    this.root.hidden = !configured;
    if (!configured) return;
    // Drawn again only when it reads differently: an open list stays open.
    const key = JSON.stringify([answer.products, answer.competitors, answer.history, today]);
    if (key === this.key) return;
    this.key = key;
    const count = answer.competitors.length;
    const where = answer.selection?.pdv_ids
      ? 'choisies dans les réglages'
      : `à moins de ${String(answer.selection?.radius_km).replace('.', ',')}\u00a0km`;
    this.note.textContent = answer.checked_at === null
      ? 'Pas encore de lecture du flux.'
      : (answer.position === null && !answer.selection?.pdv_ids
        ? 'Le flux ne donne pas la position de la station\u00a0: pas de stations voisines.'
        : `${count} station${count > 1 ? 's' : ''} ${where}.`);
    this.band.textContent = `${euroText(answer.band.min)} à ${euroText(answer.band.max)}`;
    this.body.replaceChildren(...marketRows(answer).map((r) => h('tr',
      { class: r.kind, 'data-produit': r.product },
      ...r.cells.map((c, i) => h(i === 0 ? 'th' : 'td', i === 0 ? { scope: 'row', text: c } : { text: c })))));
    this.charts.replaceChildren(...(answer.products ?? []).flatMap((p) => {
      const points = chartPoints(answer.history, p.product, today);
      if (points.length === 0) return [];
      return [h('figure', { class: 'courbe' }, drawChart(p.label, points),
        h('figcaption', {}, h('strong', { text: p.label }), ' ',
          h('span', { class: 'nous', text: 'nous' }), ' ',
          h('span', { class: 'mediane', text: 'médiane locale' })))];
    }));
    this.stations.replaceChildren(...answer.competitors.map((c) => h('tr', { 'data-pdv': c.id },
      h('td', {}, h('span', { class: 'adresse', text: c.address || c.id }), h('br'),
        h('span', { class: 'ville', text: c.town })),
      h('td', { class: 'distance', text: c.distance_km === null
        ? '\u2014' : `${c.distance_km.toFixed(1).replace('.', ',')}\u00a0km` }),
      h('td', { class: 'prix' }, ...c.fuels.flatMap((f, i) => [i > 0 ? h('br') : null,
        h('span', { class: f.status === 'counted' ? '' : 'ecarte', 'data-carburant': f.fuel,
          text: `${f.fuel} ${publishedText(f)}` })])))));
  }
}
