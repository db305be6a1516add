// French wording of what the API returns.
import { PRODUCTS } from './products.js';

const TIME = new Intl.DateTimeFormat('fr-FR', {
  day: '2-digit', month: '2-digit', year: 'numeric',
  hour: '2-digit', minute: '2-digit', second: '2-digit',
});

export function formatTime(iso) {
  if (!iso) return '';
  const d = new Date(iso);
  return Number.isNaN(d.getTime()) ? String(iso) : TIME.format(d);
}

export const STATES = {
  pending: 'en attente',
  sending: 'en cours d\u2019envoi',
  applied: 'affiché',
  failed: 'échec, nouvel essai prévu',
  superseded: 'remplacé par un jeu plus récent',
  cancelled: 'annulé',
};

export function stateText(state) {
  return STATES[state] ?? String(state ?? '');
}

// "SP98 1,859 · GO 1,659": the products the set sends.
export function pricesText(prices) {
  const items = PRODUCTS.filter((p) => prices && prices[p.key])
    .map((p) => `${p.label}\u00a0${prices[p.key]}`);
  return items.length > 0 ? items.join(' \u00b7 ') : 'aucun prix';
}

// A value of <input type="datetime-local"> ("2026-12-24T06:00" or with
// seconds) as RFC 3339 with this browser's offset at that moment.
export function localToRfc3339(value) {
  const d = new Date(value);
  if (Number.isNaN(d.getTime())) return null;
  const two = (n) => String(Math.abs(n)).padStart(2, '0');
  const offset = -d.getTimezoneOffset();
  const sign = offset >= 0 ? '+' : '-';
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`
    + `T${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`
    + `${sign}${two(Math.trunc(offset / 60))}:${two(offset % 60)}`;
}

export function durationText(ms) {
  if (typeof ms !== 'number') return '';
  return ms < 1000 ? `${Math.round(ms)}\u00a0ms` : `${(ms / 1000).toLocaleString('fr-FR', { maximumFractionDigits: 1 })}\u00a0s`;
}
