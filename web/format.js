// French wording of what the API returns.
import { PRODUCTS } from './products.js';
import { SET_STATES } from './states.js';

const TIME = new Intl.DateTimeFormat('fr-FR', {
  day: '2-digit', month: '2-digit', year: 'numeric',
  hour: '2-digit', minute: '2-digit', second: '2-digit',
});
const DAY = new Intl.DateTimeFormat('fr-FR', { day: '2-digit', month: '2-digit', year: 'numeric' });
const CLOCK = new Intl.DateTimeFormat('fr-FR', { hour: '2-digit', minute: '2-digit' });
const CLOCK_SECONDS = new Intl.DateTimeFormat('fr-FR', {
  hour: '2-digit', minute: '2-digit', second: '2-digit',
});

function dateOf(value) {
  const d = value instanceof Date ? value : new Date(value);
  return Number.isNaN(d.getTime()) ? null : d;
}

export function formatTime(iso) {
  if (!iso) return '';
  const d = dateOf(iso);
  return d ? TIME.format(d) : String(iso);
}

// "07:02", or "07:02:05" when `seconds` is asked for and not zero.
export function clockText(value, seconds = false) {
  const d = dateOf(value);
  if (!d) return '';
  return seconds && d.getSeconds() !== 0 ? CLOCK_SECONDS.format(d) : CLOCK.format(d);
}

function dayNumber(d) {
  return Math.round(new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime() / 86400000);
}

// A moment in words, near `now` in the browser's zone: "07:02" today,
// "hier à 07:02", "demain à 06:00", "le 24/12/2026 à 06:00" further away.
export function momentText(value, now = new Date(), seconds = false) {
  const d = dateOf(value);
  if (!d) return '';
  const time = clockText(d, seconds);
  const days = dayNumber(d) - dayNumber(now);
  if (days === 0) return time;
  if (days === -1) return `hier à ${time}`;
  if (days === 1) return `demain à ${time}`;
  return `le ${DAY.format(d)} à ${time}`;
}

// The same, after "à": "à 07:02", "demain à 06:00".
export function atText(value, now = new Date(), seconds = false) {
  const text = momentText(value, now, seconds);
  return /^[0-9]/.test(text) ? `à ${text}` : text;
}

// A set's state as the page says it, from the table the C++ side reads
// (states.js, written at build time).
export const STATES = Object.fromEntries(
  Object.entries(SET_STATES).map(([name, state]) => [name, state.page]));

export function stateText(state) {
  return STATES[state] ?? String(state ?? '');
}

// "SP98 1,859 · GO 1,659": the products the set sends.
export function pricesText(prices) {
  const items = PRODUCTS.filter((p) => prices && prices[p.key])
    .map((p) => `${p.label}\u00a0${prices[p.key]}`);
  return items.length > 0 ? items.join(' \u00b7 ') : 'aucun prix';
}

// The products whose text in `prices` differs from what the sign shows:
// [{key, label, before, after}], in the panel's order. A product left empty
// is unlit on the sign; one `prices` leaves out keeps what the sign shows.
export function changesOf(shown, prices) {
  return PRODUCTS
    .map((p) => {
      const before = shown?.[p.key] ?? '';
      return { key: p.key, label: p.label, before, after: prices?.[p.key] ?? before };
    })
    .filter((c) => c.before !== c.after);
}

// "SP98 1,899 → 1,919 · GO 1,659 → 1,669". Before anything was acknowledged
// the sign's prices are unknown: the set's own prices are listed.
export function changesText(shown, prices) {
  if (!shown) return pricesText(prices);
  const changes = changesOf(shown, prices);
  if (changes.length === 0) return 'mêmes prix que l\u2019afficheur';
  const lit = (text) => text || 'éteint';
  return changes.map((c) => `${c.label}\u00a0${lit(c.before)}\u00a0\u2192 ${lit(c.after)}`).join(' \u00b7 ');
}

function offsetText(minutes) {
  const two = (n) => String(Math.abs(n)).padStart(2, '0');
  return `UTC${minutes >= 0 ? '+' : '-'}${two(Math.trunc(minutes / 60))}:${two(minutes % 60)}`;
}

// The browser's zone at `date`, in which the date box is read:
// "heure de Paris (UTC+01:00)", "heure d’Helsinki (UTC+02:00)".
export function zoneText(date = new Date(), zone = Intl.DateTimeFormat().resolvedOptions().timeZone) {
  const offset = offsetText(-date.getTimezoneOffset());
  const city = zone && zone.includes('/') && !zone.startsWith('Etc/')
    ? zone.slice(zone.lastIndexOf('/') + 1).replaceAll('_', ' ') : '';
  if (city === '') return `heure ${offset}`;
  const of = /^[aeiouyhàâéèêîïôûü]/i.test(city) ? 'd\u2019' : 'de ';
  return `heure ${of}${city} (${offset})`;
}

// A value of <input type="datetime-local"> ("2026-12-24T06:00" or with
// seconds) as RFC 3339 with this browser's offset at that moment.
export function localToRfc3339(value) {
  const d = new Date(value);
  if (Number.isNaN(d.getTime())) return null;
  const two = (n) => String(Math.abs(n)).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`
    + `T${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`
    + offsetText(-d.getTimezoneOffset()).slice(3);
}

export function durationText(ms) {
  if (typeof ms !== 'number') return '';
  return ms < 1000 ? `${Math.round(ms)}\u00a0ms` : `${(ms / 1000).toLocaleString('fr-FR', { maximumFractionDigits: 1 })}\u00a0s`;
}
