// The board: the counts per state at the top (each a filter), the filters
// (state, group, text, far from the local median), one line per station with
// the stations that need attention first (or the furthest from the local
// median), pages of 50 from the server.
import { get } from './api.js';
import { every, say } from './app.js';
import { h } from './dom.js';
import { momentText, pricesText } from './format.js';
import { ALERT_WORDS, PRESENCES, SIGN_STATES, foreignText, percentText, plural } from './words.js';

const filters = { etat: new Set(), groupe: '', q: '', loin: false, tri: '', page: 1 };

// The station's largest gap to the local median, of the product it is for.
function gapView(g) {
  if (!g) return null;
  return h('span', { class: `ecart-local${g.far ? ' loin' : ''}`, text: `${g.label} ${percentText(g.percent)} de la moyenne locale` });
}

function since(iso) {
  return iso ? `depuis ${momentText(iso)}` : 'jamais vue';
}

function wantedView(d) {
  if (!d.wanted) return h('span', { class: 'voulu', text: 'rien demandé' });
  const at = d.wanted.at ? ` à partir du ${momentText(d.wanted.at)}` : '';
  return h('span', { class: 'voulu' }, h('span', { class: 'quoi', text: 'voulu ' }),
    `${pricesText(d.wanted.prices)}${at}`);
}

function lineOf(line) {
  const main = line.displays[0];
  const displays = line.displays.map((d) => h('div', { class: `afficheur etat-${d.state}` },
    h('span', { class: 'nom-afficheur', text: d.display }),
    h('span', { class: `etat etat-${d.state}`, text: d.state_words + (d.late ? ' (en retard)' : '') }),
    h('span', { class: 'montre' }, h('span', { class: 'quoi', text: 'affiche ' }), d.shown ? pricesText(d.shown) : 'rien de connu'),
    wantedView(d),
    d.foreign ? h('span', { class: 'etrangere', text: foreignText(d.foreign) }) : null,
    d.message ? h('span', { class: 'message', text: d.message }) : null));
  return h('li', { class: `ligne-station etat-${line.state}`, 'data-station': line.station },
    h('div', { class: 'tete' },
      h('a', { class: 'station', href: `#/station/${encodeURIComponent(line.station)}`, text: line.station }),
      line.name ? h('span', { class: 'nom-station', text: line.name }) : null,
      line.group ? h('span', { class: 'groupe', text: line.group }) : null,
      h('span', { class: `etat etat-${line.state}`, text: line.state_words }),
      h('span', { class: 'depuis', text: since(line.since) }),
      gapView(line.market_gap),
      line.presence !== 'online' ? h('span', { class: 'absente', text: line.presence === 'offline'
        ? `station ${PRESENCES.offline} ${since(line.presence_since)}` : `station jamais vue ${PRESENCES.online}` }) : null,
      line.journal ? h('span', { class: 'absente', text: `« ${line.journal} » ${since(line.journal_since)}` }) : null,
      line.alerts.length > 0 ? h('span', { class: 'alertes', text: line.alerts.map((a) => ALERT_WORDS[a] ?? a).join(', ') }) : null),
    main ? h('div', { class: 'afficheurs' }, ...displays) : h('p', { class: 'vide', text: 'aucun afficheur signalé' }));
}

function queryOf() {
  const q = new URLSearchParams();
  if (filters.etat.size > 0) q.set('etat', [...filters.etat].join(','));
  if (filters.groupe) q.set('groupe', filters.groupe);
  if (filters.q) q.set('q', filters.q);
  if (filters.loin) q.set('loin', '1');
  if (filters.tri) q.set('tri', filters.tri);
  q.set('page', String(filters.page));
  return q.toString();
}

export function showBoard(view, session) {
  const counts = h('div', { class: 'comptes', role: 'group', 'aria-label': 'Stations par état' });
  const group = h('select', { name: 'groupe', 'aria-label': 'Groupe' });
  const text = h('input', { type: 'search', name: 'q', placeholder: 'station, nom ou groupe', 'aria-label': 'Recherche' });
  text.value = filters.q;
  const far = h('input', { type: 'checkbox', name: 'loin', id: 'filtre-loin' });
  far.checked = filters.loin;
  const order = h('select', { name: 'tri', 'aria-label': 'Ordre' },
    h('option', { value: '', text: 'à regarder d’abord' }),
    h('option', { value: 'ecart_local', text: 'plus grand écart à la moyenne locale' }));
  order.value = filters.tri;
  const alerts = h('section', { class: 'panneau-alertes', 'aria-label': 'Alertes', hidden: true });
  const list = h('ul', { class: 'lignes', id: 'lignes' });
  const pages = h('nav', { class: 'pages', 'aria-label': 'Pages' });
  const summary = h('p', { class: 'resume', id: 'resume' });
  view.append(h('h2', { text: 'Tableau des stations' }), counts,
    h('div', { class: 'filtres' }, group, text, order,
      h('label', { for: 'filtre-loin' }, far, ' stations loin de la moyenne locale')),
    alerts, summary, list, pages);

  let typing = null;
  text.addEventListener('input', () => {
    clearTimeout(typing);
    typing = setTimeout(() => { filters.q = text.value.trim(); filters.page = 1; redraw(); }, 250);
  });
  group.addEventListener('change', () => { filters.groupe = group.value; filters.page = 1; redraw(); });
  far.addEventListener('change', () => { filters.loin = far.checked; filters.page = 1; redraw(); });
  order.addEventListener('change', () => { filters.tri = order.value; filters.page = 1; redraw(); });
  const redraw = () => draw().catch(say);

  async function draw() {
    const board = await get(`/api/v1/board?${queryOf()}`);
    counts.replaceChildren(...SIGN_STATES.map(([code, words]) => {
      const b = h('button', { type: 'button', class: `compte etat-${code}`, 'data-etat': code, 'aria-pressed': String(filters.etat.has(code)) },
        h('strong', { text: String(board.counts[code] ?? 0) }), ` ${words}`);
      b.addEventListener('click', () => {
        if (filters.etat.has(code)) filters.etat.delete(code); else filters.etat.add(code);
        filters.page = 1;
        redraw();
      });
      return b;
    }));
    const choice = filters.groupe;
    group.replaceChildren(h('option', { value: '', text: 'tous les groupes' }),
      ...board.groups.map((g) => h('option', { value: g, text: g, selected: g === choice })));
    alerts.replaceChildren();
    alerts.hidden = board.alerts.count === 0;
    if (board.alerts.count > 0) {
      alerts.append(h('h3', { text: `${plural(board.alerts.count, 'alerte', 'alertes')} en cours` }),
        h('ul', {}, ...board.alerts.items.map((a) => h('li', { class: 'alerte', 'data-alerte': a.alertname },
          h('a', { href: `#/station/${encodeURIComponent(a.station)}`, text: a.summary }),
          a.since ? h('span', { class: 'depuis', text: ` ${since(a.since)}` }) : null))));
    }
    summary.textContent = `${plural(board.matching, 'station', 'stations')} sur ${board.total.toLocaleString('fr-FR')}`;
    list.replaceChildren(...board.lines.map(lineOf));
    const last = Math.max(1, Math.ceil(board.matching / board.limit));
    const before = h('button', { type: 'button', class: 'secondaire', disabled: filters.page <= 1, text: 'Précédentes' });
    const after = h('button', { type: 'button', class: 'secondaire', disabled: filters.page >= last, text: 'Suivantes' });
    before.addEventListener('click', () => { filters.page -= 1; redraw(); });
    after.addEventListener('click', () => { filters.page += 1; redraw(); });
    pages.replaceChildren(before, h('span', { text: `page ${filters.page} sur ${last}` }), after);
  }
  every(5, draw);
}
