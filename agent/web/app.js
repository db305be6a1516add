// The page: one card per display, kept up to date by polling the agent every
// few seconds, right after each action, and just after a pending set is due.
import { get, health } from './api.js';
import { DisplayCard } from './card.js';
import { CompetitorsPart } from './competitors.js';
import { declarationLine } from './declaration.js';
import './report.js';
import { h } from './dom.js';

const POLL_MS = 5000;
const JOURNAL_LIMIT = 20;
// A due set needs a moment to be sent and acknowledged.
const AFTER_DUE_MS = 1500;

const cards = new Map();
const main = document.getElementById('afficheurs');
const connection = document.getElementById('connexion');
const placeholder = document.getElementById('attente');
const alert = document.getElementById('alerte');
const alertReason = document.getElementById('alerte-raison');
const altered = document.getElementById('alerte-journal');
const alteredReason = document.getElementById('alerte-journal-raison');
const office = document.getElementById('siege');
const summary = document.getElementById('sommaire');
const summaryList = document.getElementById('sommaire-liste');
const title = document.getElementById('titre');
const PAGE_TITLE = 'Prix de la station';
const competitors = new CompetitorsPart();

let timer = null;
let running = false;
let again = false;
// When the page last heard from the agent.
let lastHeard = null;

function schedule(delay) {
  clearTimeout(timer);
  timer = setTimeout(refresh, Math.max(0, delay));
}

// The delay to the next refresh: the poll, or sooner when a set is about to
// go out. A failed set waits for its retry at the normal pace.
function nextDelay(displays) {
  let delay = POLL_MS;
  const now = Date.now();
  for (const d of displays) {
    for (const set of d.pending ?? []) {
      if (set.state === 'failed') continue;
      const due = set.at ? Date.parse(set.at) - now : 0;
      delay = Math.min(delay, Math.max(due, 0) + AFTER_DUE_MS);
    }
  }
  return delay;
}

function exchangesOf(journal) {
  const entries = Array.isArray(journal) ? journal : (journal?.entries ?? []);
  return entries.slice(0, JOURNAL_LIMIT);
}

// With several displays, one line each at the top: its state at a glance,
// and a way to it without scrolling past the others.
// Drawn again only when it reads differently, so that a tap is not lost.
let summaryKey = '';
function renderSummary() {
  summary.hidden = cards.size < 2;
  const lines = [...cards.values()].map((card) => card.summary());
  const key = JSON.stringify(lines);
  if (key === summaryKey) return;
  summaryKey = key;
  summaryList.replaceChildren(...lines.map((s) => {
    return h('li', { class: s.kind },
      h('a', { href: `#${s.anchor}`, 'data-vers': s.id },
        h('strong', { class: 'nom', text: s.id }),
        h('span', { class: 'etat-court', text: ` ${s.state}` }),
        s.next ? h('span', { class: 'prochain-court', text: ` \u00b7 ${s.next}` }) : null));
  }));
}

// A journal that cannot be written, or any other trouble the agent reports,
// stays on top of the page while it lasts. An agent that does not answer
// leaves the banner as it was: the cards say they are out of date.
function renderHealth(state) {
  if (state === null) return;
  alert.hidden = state.ok;
  alertReason.textContent = state.ok ? '' : state.reason;
  altered.hidden = state.altered === '';
  alteredReason.textContent = state.altered;
  renderOffice(state.mqtt);
}

// Whether head office can reach the station: no line without a broker.
// The station's name (station_name) heads the page and names its tab; none:
// the page's own title.
function renderName(name) {
  const named = typeof name === 'string' && name !== '';
  title.textContent = named ? name : PAGE_TITLE;
  document.title = named ? `${name} \u00b7 ${PAGE_TITLE}` : PAGE_TITLE;
}

function renderOffice(mqtt) {
  const since = mqtt?.since ? new Date(mqtt.since).toLocaleString('fr-FR') : '';
  const text = {
    connected: `Siège\u00a0: joignable depuis le ${since}`,
    disconnected: `Siège\u00a0: injoignable depuis le ${since} (${mqtt?.error})`,
    connecting: 'Siège\u00a0: connexion en cours',
  }[mqtt?.state];
  office.hidden = text === undefined;
  office.textContent = text ?? '';
  office.className = mqtt?.state === 'disconnected' ? 'connexion erreur' : 'connexion';
}

async function refresh() {
  if (running) {
    again = true;
    return;
  }
  running = true;
  let delay = POLL_MS;
  const healthState = health();
  try {
    const displays = await get('/api/v1/displays');
    const journals = await Promise.all(displays.map((d) => {
      const query = new URLSearchParams({ display: d.id, limit: String(JOURNAL_LIMIT) });
      return get(`/api/v1/journal?${query}`);
    }));
    // An agent of an older release has no such route: no line, then.
    const declaration = await get('/api/v1/declaration').catch(() => null);
    renderName((await get('/api/v1/station').catch(() => null))?.name);
    competitors.render(await get('/api/v1/competitors').catch(() => null));
    // Cards are added and removed, never re-attached: that would take the
    // focus away from a box being typed in.
    const seen = new Set();
    displays.forEach((d, i) => {
      seen.add(d.id);
      let card = cards.get(d.id);
      if (card) {
        card.update(d);
      } else {
        card = new DisplayCard(d, () => schedule(0), JOURNAL_LIMIT);
        cards.set(d.id, card);
        main.append(card.root);
      }
      card.renderJournal(exchangesOf(journals[i]));
      card.renderDeclaration(declarationLine(declaration, d.id));
      card.setStale(null);
    });
    for (const [id, card] of cards) {
      if (!seen.has(id)) {
        card.root.remove();
        cards.delete(id);
      }
    }
    placeholder.textContent = 'L\u2019agent ne gère aucun afficheur.';
    placeholder.hidden = cards.size > 0;
    lastHeard = new Date();
    connection.textContent = `Mis à jour à ${lastHeard.toLocaleTimeString('fr-FR')}`;
    connection.className = 'connexion';
    delay = nextDelay(displays);
  } catch (e) {
    connection.textContent = `${e.message} Nouvel essai dans quelques secondes.`;
    connection.className = 'connexion erreur';
    const why = e.status === 0 ? 'l\u2019agent ne répond pas' : '';
    for (const card of cards.values()) card.setStale(lastHeard, why);
  } finally {
    running = false;
  }
  renderSummary();
  renderHealth(await healthState);
  if (again) {
    again = false;
    delay = 0;
  }
  if (!document.hidden) schedule(delay);
}

// A hidden tab does not poll; it catches up when shown again.
document.addEventListener('visibilitychange', () => {
  if (!document.hidden) schedule(0);
  else clearTimeout(timer);
});

refresh();
