// One station: for each display the drawing of what it shows (the station
// page's drawing, small), its state and since when, what head office wants;
// its alerts; its group (set here by an admin); its latest audit entries.
import { currentSession, get, post } from './api.js';
import { every, say } from './app.js';
import { h } from './dom.js';
import { drawSign } from './sign.js';
import { momentText, pricesText, changesText } from './format.js';
import { auditRow } from './audit.js';
import { foreignText } from './words.js';

function displayCard(d) {
  const caption = d.shown ? `affiche ${pricesText(d.shown)}` : 'n\u2019a encore rien dit de ce qu\u2019il affiche';
  return h('article', { class: `carte etat-${d.state}`, 'data-afficheur': d.display },
    h('h3', { text: d.display }),
    h('figure', { class: 'dessin petit' }, drawSign(d.shown, `${d.display} : ${caption}`),
      h('figcaption', { text: caption })),
    h('p', { class: `etat etat-${d.state}` }, d.state_words,
      d.since ? ` depuis ${momentText(d.since)}` : '', d.late ? ' (en retard)' : ''),
    h('p', { class: 'voulu' }, d.wanted
      ? `Voulu par le siège : ${changesText(d.shown, d.wanted.prices)}${d.wanted.at ? ` à partir du ${momentText(d.wanted.at)}` : ''} (version ${d.wanted.version})`
      : 'Le siège n\u2019a rien demandé.'),
    d.foreign ? h('p', { class: 'etrangere', text: foreignText(d.foreign) }) : null,
    d.message ? h('p', { class: 'message', text: d.message }) : null,
    d.retry_at ? h('p', { class: 'message', text: `nouvel essai ${momentText(d.retry_at)}` }) : null);
}

// The form posted by the page itself, then `done`.
function sentBy(form, done) {
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    try {
      await post(form.getAttribute('action'), new FormData(form));
      done();
    } catch (e) {
      say(e);
    }
  });
  return form;
}

function groupForm(station, group, done) {
  const input = h('input', { name: 'group', value: group, 'aria-label': 'Groupe', placeholder: 'nord, sud…' });
  const form = h('form', { class: 'groupe-formulaire', method: 'post', action: `/api/v1/stations/${encodeURIComponent(station)}/group` },
    h('input', { type: 'hidden', name: 'csrf', value: currentSession().csrf }),
    h('label', {}, 'Groupe ', input), h('button', { type: 'submit', text: 'Enregistrer' }));
  return sentBy(form, done);
}

// After looking at the station: its journal as it now is becomes the one
// its next reports are checked against.
function acceptJournalForm(station, done) {
  const form = h('form', { class: 'journal-formulaire', method: 'post', action: `/api/v1/stations/${encodeURIComponent(station)}/journal` },
    h('input', { type: 'hidden', name: 'csrf', value: currentSession().csrf }),
    h('button', { type: 'submit', text: 'Accepter le journal tel qu’il est' }));
  return sentBy(form, done);
}

export function showStation(view, name, session) {
  const title = h('h2', { text: `Station ${name}` });
  const body = h('div', { class: 'station-detail' });
  view.append(h('p', {}, h('a', { href: '#/', text: '← tableau' })), title, body);
  async function draw() {
    const s = await get(`/api/v1/stations/${encodeURIComponent(name)}`);
    title.textContent = s.name ? `Station ${name} · ${s.name}` : `Station ${name}`;
    const parts = [
      h('p', { class: `etat etat-${s.state}` }, `${s.state_words}`, s.since ? ` depuis ${momentText(s.since)}` : '',
        s.group ? ` · groupe ${s.group}` : ' · sans groupe'),
      h('div', { class: 'cartes' }, ...s.displays.map(displayCard)),
    ];
    if (s.journal)
      parts.splice(1, 0, h('p', { class: 'absente', text: `« ${s.journal} »${s.journal_since ? ` depuis ${momentText(s.journal_since)}` : ''}` }));
    if (s.active_alerts.length > 0)
      parts.push(h('section', { class: 'panneau-alertes' }, h('h3', { text: 'Alertes en cours' }),
        h('ul', {}, ...s.active_alerts.map((a) => h('li', { class: 'alerte', 'data-alerte': a.alertname, text: a.summary })))));
    if (session.rights?.administer) parts.push(groupForm(name, s.group, () => draw().catch(say)));
    if (s.journal && session.rights?.administer) parts.push(acceptJournalForm(name, () => draw().catch(say)));
    parts.push(h('h3', { text: 'Derniers événements' }),
      h('table', { class: 'audit' }, h('tbody', {}, ...s.audit.map(auditRow))));
    // A form being typed in is not redrawn under the user's fingers.
    if (body.contains(document.activeElement) && document.activeElement.tagName === 'INPUT') return;
    body.replaceChildren(...parts);
  }
  every(5, draw);
}
