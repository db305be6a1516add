// The audit trail: the latest first, 100 at a time, one station or all;
// the whole of it from a day on, as CSV for a spreadsheet.
import { get } from './api.js';
import { say } from './app.js';
import { h } from './dom.js';
import { formatTime, pricesText } from './format.js';

export function auditRow(e) {
  return h('tr', { 'data-action': e.action },
    h('td', { class: 'heure', text: formatTime(e.at) }),
    h('td', { text: e.user || '—' }),
    h('td', { text: e.action_words }),
    h('td', { text: e.proposal ?? '' }),
    h('td', { text: [e.station, e.display].filter(Boolean).join(' / ') }),
    h('td', { text: e.prices ? pricesText(e.prices) : '' }),
    h('td', { class: 'detail', text: e.detail_words }));
}

export function showAudit(view) {
  const station = h('input', { name: 'station', placeholder: 'toutes les stations', 'aria-label': 'Station' });
  const since = h('input', { type: 'date', name: 'depuis', 'aria-label': 'Depuis' });
  const csv = h('a', { class: 'bouton', id: 'export-csv', href: '/api/v1/audit.csv', download: 'audit.csv', text: 'Exporter en CSV' });
  const body = h('tbody');
  const more = h('button', { type: 'button', class: 'secondaire', text: 'Plus anciens' });
  view.append(h('h2', { text: 'Journal d\u2019audit' }),
    h('div', { class: 'filtres' }, station, h('label', {}, 'CSV depuis ', since), csv),
    h('table', { class: 'audit' },
      h('thead', {}, h('tr', {}, ...['Heure', 'Qui', 'Action', 'Prop.', 'Station', 'Prix', 'Détail'].map((t) => h('th', { text: t })))),
      body),
    more);
  let oldest = null;
  since.addEventListener('change', () => {
    csv.href = since.value ? `/api/v1/audit.csv?depuis=${encodeURIComponent(since.value)}` : '/api/v1/audit.csv';
  });
  async function load(reset) {
    const q = new URLSearchParams({ par: '100' });
    if (station.value.trim()) q.set('station', station.value.trim());
    if (!reset && oldest !== null) q.set('avant', String(oldest));
    const { entries } = await get(`/api/v1/audit?${q}`);
    if (reset) body.replaceChildren();
    body.append(...entries.map(auditRow));
    if (entries.length > 0) oldest = entries[entries.length - 1].id;
    more.hidden = entries.length < 100;
  }
  station.addEventListener('change', () => { oldest = null; load(true).catch(say); });
  more.addEventListener('click', () => load(false).catch(say));
  load(true).catch(say);
}
