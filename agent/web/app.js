// The page: one card per display, kept up to date by polling the agent every
// few seconds, right after each action, and just after a pending set is due.
import { get } from './api.js';
import { DisplayCard } from './card.js';

const POLL_MS = 5000;
const JOURNAL_LIMIT = 20;
// A due set needs a moment to be sent and acknowledged.
const AFTER_DUE_MS = 1500;

const cards = new Map();
const main = document.getElementById('afficheurs');
const connection = document.getElementById('connexion');
const placeholder = document.getElementById('attente');

let timer = null;
let running = false;
let again = false;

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

async function refresh() {
  if (running) {
    again = true;
    return;
  }
  running = true;
  let delay = POLL_MS;
  try {
    const displays = await get('/api/v1/displays');
    // Cards are added and removed, never re-attached: that would take the
    // focus away from a box being typed in.
    const seen = new Set();
    for (const d of displays) {
      seen.add(d.id);
      const card = cards.get(d.id);
      if (card) {
        card.update(d);
      } else {
        const fresh = new DisplayCard(d, () => schedule(0));
        cards.set(d.id, fresh);
        main.append(fresh.root);
      }
    }
    for (const [id, card] of cards) {
      if (!seen.has(id)) {
        card.root.remove();
        cards.delete(id);
      }
    }
    placeholder.textContent = 'L\u2019agent ne gère aucun afficheur.';
    placeholder.hidden = cards.size > 0;
    await Promise.all(displays.map(async (d) => {
      const query = new URLSearchParams({ display: d.id, limit: String(JOURNAL_LIMIT) });
      cards.get(d.id).renderJournal(exchangesOf(await get(`/api/v1/journal?${query}`)));
    }));
    connection.textContent = `Mis à jour à ${new Date().toLocaleTimeString('fr-FR')}`;
    connection.className = 'connexion';
    delay = nextDelay(displays);
  } catch (e) {
    connection.textContent = `${e.message} Nouvel essai dans quelques secondes.`;
    connection.className = 'connexion erreur';
  } finally {
    running = false;
  }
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
