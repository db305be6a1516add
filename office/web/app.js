// The page: the login, the menu, and one view at a time after "#": the
// board (#/), a station (#/station/NAME), the proposals (#/propositions),
// the form to propose (#/proposer), the audit trail (#/audit).
import { currentSession, loadSession, logIn, logOut, onSession, ApiError } from './api.js';
import { showBoard } from './board.js';
import { showStation } from './station.js';
import { showProposals, showProposalForm } from './proposals.js';
import { showAudit } from './audit.js';

const view = document.getElementById('vue');
const banner = document.getElementById('bandeau');
let refresh = null; // the running view's timer

export function say(error) {
  banner.hidden = !error;
  banner.textContent = error ? (error instanceof ApiError || error instanceof Error ? error.message : String(error)) : '';
}

function stopRefresh() {
  if (refresh) clearInterval(refresh);
  refresh = null;
}

// Runs `draw` now and every `seconds`, while its view is shown.
export function every(seconds, draw) {
  stopRefresh();
  const run = () => draw().then(() => say(null)).catch(say);
  run();
  refresh = setInterval(run, seconds * 1000);
}

function route() {
  stopRefresh();
  const s = currentSession();
  if (!s.user) return;
  const hash = decodeURIComponent(location.hash.replace(/^#/, '')) || '/';
  const [, first, rest] = hash.match(/^\/([^/]*)\/?(.*)$/) ?? [];
  for (const a of document.querySelectorAll('#menu a')) {
    a.classList.toggle('actif', (a.dataset.vue === 'tableau' && !first) || a.dataset.vue === first);
  }
  view.replaceChildren();
  say(null);
  if (first === 'station' && rest) showStation(view, rest, s);
  else if (first === 'propositions') showProposals(view, s, rest || null);
  else if (first === 'proposer') showProposalForm(view, s);
  else if (first === 'audit') showAudit(view, s);
  else showBoard(view, s);
}

function showSession(s) {
  const logged = Boolean(s.user);
  document.getElementById('connexion').hidden = logged;
  document.getElementById('menu').hidden = !logged;
  document.getElementById('qui').hidden = !logged;
  document.getElementById('menu-proposer').hidden = !(logged && s.rights?.propose);
  document.querySelector('#connexion-formulaire input[name="csrf"]').value = s.csrf ?? '';
  if (logged) {
    document.getElementById('qui-nom').textContent = s.user;
    document.getElementById('qui-role').textContent = s.role;
    route();
  } else {
    stopRefresh();
    view.replaceChildren();
    document.querySelector('#connexion-formulaire input[name="user"]').focus();
  }
}

document.getElementById('connexion-formulaire').addEventListener('submit', async (event) => {
  event.preventDefault();
  const form = event.target;
  const error = document.getElementById('connexion-erreur');
  const button = document.getElementById('connexion-valider');
  error.hidden = true;
  button.disabled = true;
  try {
    await logIn(form.user.value, form.password.value);
    form.password.value = '';
  } catch (e) {
    error.textContent = e.message;
    error.hidden = false;
    form.password.value = '';
    if (e.code === 'csrf') await loadSession();
  } finally {
    button.disabled = false;
  }
});

document.getElementById('deconnexion').addEventListener('click', () => logOut().catch(say));
window.addEventListener('hashchange', route);
onSession(showSession);
loadSession().catch(say);
