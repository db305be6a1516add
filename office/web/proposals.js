// Proposing prices and deciding on proposals. The form shows, before
// anything is kept, what the set would change: on how many signs, by how
// much against what each shows, the jumps that look like typing errors and
// the prices the stations' guard would hold back.
// A proposal waits for a valideur other than its author unless the rule
// lets it go alone; only then are the prices published.
import { currentSession, get, post } from './api.js';
import { every, say } from './app.js';
import { confirmList, h } from './dom.js';
import { PRODUCTS } from './products.js';
import { localToRfc3339, momentText, pricesText, zoneText } from './format.js';
import { percentText, plural } from './words.js';

// "Aucun afficheur ne change sur 2", "1 afficheur change sur 2"...
function changingText(changing, signs) {
  const what = changing === 0 ? 'Aucun afficheur ne change'
    : plural(changing, 'afficheur change', 'afficheurs changent');
  return `${what} sur ${signs.toLocaleString('fr-FR')}`;
}

// What waiting for a valideur means where the impact is shown: the form
// (before anything is kept), a proposal still waiting, or a decided one
// (`state` approved, published...: nothing to wait for).
function approvalText(impact, state) {
  if (!state) {
    return impact.needs_approval ? 'Ces prix attendront la validation d\u2019un valideur.'
      : 'Ces prix partiront dès la proposition.';
  }
  return state === 'pending' && impact.needs_approval
    ? 'Ces prix attendent la validation d\u2019un valideur.' : null;
}

function impactView(impact, state = null) {
  const rows = impact.products.map((p) => h('tr', { 'data-produit': p.product },
    h('th', { text: p.label }),
    h('td', { text: p.changing.toLocaleString('fr-FR') }),
    h('td', { text: percentText(p.min_percent) }),
    h('td', { text: percentText(p.median_percent) }),
    h('td', { text: percentText(p.max_percent) })));
  const parts = [
    h('p', { class: 'resume-effet' },
      `${changingText(impact.signs_changing, impact.signs)} `
      + `(${plural(impact.stations, 'station visée', 'stations visées')}).`),
    h('table', { class: 'effet' },
      h('thead', {}, h('tr', {}, h('th', { text: 'Produit' }), h('th', { text: 'Changent' }),
        h('th', { text: 'Écart min' }), h('th', { text: 'Médian' }), h('th', { text: 'Max' }))),
      h('tbody', {}, ...rows)),
  ];
  if (impact.jump_count > 0) {
    parts.push(h('div', { class: 'sauts', role: 'alert' },
      h('strong', { text: `${plural(impact.jump_count, 'saut', 'sauts')} de plus de 10 % :` }),
      h('ul', {}, ...impact.jumps.map((j) => h('li', { text: `${j.station} : ${j.label} ${j.from} → ${j.to} (${percentText(j.percent)})` })))));
  }
  if (impact.held_back_count > 0) {
    // The stations' guard against typing errors would hold these back: a
    // valideur's approval confirms them.
    parts.push(h('div', { class: 'retenus', role: 'alert' },
      h('strong', { text: `${plural(impact.held_back_count, 'prix retenu', 'prix retenus')} par la garde contre les fautes de frappe ; l\u2019approbation les confirme :` }),
      h('ul', {}, ...impact.held_back.map((r) => h('li', { text: `${r.station} : ${r.words}` })))));
  }
  if (impact.unknown_moves) parts.push(h('p', { class: 'note', text: 'Certains afficheurs n\u2019ont pas dit ce qu\u2019ils montrent : leur écart est inconnu.' }));
  if (impact.unknown_moves && state === 'pending') parts.push(h('p', { class: 'note', text: 'Leur garde contre les fautes de frappe ne peut pas être jugée ici : l\u2019approbation confirme leurs prix.' }));
  const approval = approvalText(impact, state);
  if (approval) parts.push(h('p', { class: impact.needs_approval ? 'validation' : 'sans-validation', text: approval }));
  return h('div', { class: 'effet-bloc' }, ...parts);
}

function proposalFields(form) {
  const data = new FormData(form);
  const at = data.get('at_local');
  data.delete('at_local');
  data.set('at', at ? localToRfc3339(at) ?? '' : '');
  if (!form.force.checked) data.delete('force');
  return data;
}

export function showProposalForm(view, session) {
  if (!session.rights?.propose) {
    view.append(h('p', { class: 'erreur', text: 'Votre rôle ne permet pas de proposer des prix.' }));
    return;
  }
  const boxes = PRODUCTS.map((p) => h('label', { class: 'ligne-prix' }, h('span', { text: p.label }),
    h('input', { name: p.key, inputmode: 'decimal', autocomplete: 'off', 'aria-label': p.label })));
  const effect = h('div', { id: 'effet', 'aria-live': 'polite' });
  const form = h('form', { id: 'proposer-formulaire', method: 'post', action: '/api/v1/proposals' },
    h('input', { type: 'hidden', name: 'csrf', value: session.csrf }),
    h('label', {}, 'Stations ', h('input', { name: 'targets', required: true, placeholder: 'toutes, groupe:nord, st-0001…', 'aria-label': 'Stations', spellcheck: 'false', autocapitalize: 'none' })),
    h('label', {}, 'Afficheur ', h('input', { name: 'display', value: 'totem', 'aria-label': 'Afficheur' })),
    h('fieldset', { class: 'prix' }, h('legend', { text: 'Prix, comme 1,859 (vide : inchangé)' }), ...boxes),
    h('label', {}, 'À partir du ', h('input', { type: 'datetime-local', name: 'at_local', step: 60, 'aria-label': 'À partir du' }),
      h('small', { text: ` ${zoneText()} ; vide : tout de suite` })),
    h('label', { class: 'case' }, h('input', { type: 'checkbox', name: 'force', value: '1' }), ' Forcer l\u2019envoi hors du format des afficheurs'),
    effect,
    h('div', { class: 'boutons' },
      h('button', { type: 'button', id: 'voir-effet', class: 'secondaire', text: 'Voir l\u2019effet' }),
      h('button', { type: 'submit', id: 'proposer', text: 'Proposer' })));
  view.append(h('h2', { text: 'Proposer des prix' }), form);

  let lastImpact = null;
  const look = async () => {
    lastImpact = await post('/api/v1/impact', proposalFields(form));
    effect.replaceChildren(impactView(lastImpact));
    say(null);
  };
  document.getElementById('voir-effet').addEventListener('click', () => look().catch(say));
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    try {
      await look();
      if (lastImpact.jump_count > 0) {
        const sure = await confirmList(lastImpact.jumps.map((j) => `${j.station} : ${j.label} ${j.from} → ${j.to} (${percentText(j.percent)})`));
        if (!sure) return;
      }
      const p = await post('/api/v1/proposals', proposalFields(form));
      location.hash = `#/propositions/${p.id}`;
    } catch (e) {
      say(e);
    }
  });
}

function actionButton(p, verb, words, needsReason) {
  const form = h('form', { class: 'decision', method: 'post', action: `/api/v1/proposals/${p.id}/${verb}`, 'data-action': verb },
    h('input', { type: 'hidden', name: 'csrf', value: currentSession().csrf }),
    needsReason ? h('input', { name: 'reason', placeholder: 'motif', 'aria-label': 'Motif' }) : null,
    h('button', { type: 'submit', class: verb === 'reject' || verb === 'withdraw' ? 'secondaire' : '', text: words }));
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    try {
      await post(form.getAttribute('action'), new FormData(form));
      location.hash = `#/propositions/${p.id}`;
      window.dispatchEvent(new HashChangeEvent('hashchange'));
    } catch (e) {
      say(e);
    }
  });
  return form;
}

function proposalCard(p, session, full) {
  const own = p.author === session.user;
  const open = p.state === 'pending' || p.state === 'approved';
  const actions = [];
  if (p.state === 'pending' && session.rights?.decide && !own) {
    actions.push(actionButton(p, 'approve', 'Approuver et publier', false), actionButton(p, 'reject', 'Refuser', true));
  }
  if (open && (own || session.rights?.administer)) actions.push(actionButton(p, 'withdraw', 'Retirer', false));
  if (p.state === 'approved' && session.rights?.propose) actions.push(actionButton(p, 'publish', 'Publier', false));
  return h('article', { class: `proposition etat-${p.state}`, 'data-proposition': String(p.id) },
    h('h3', {}, h('a', { href: `#/propositions/${p.id}`, text: `Proposition ${p.id}` }),
      h('span', { class: 'etat-proposition', text: ` ${p.state_words}` })),
    h('p', { text: `${pricesText(p.prices)} sur « ${p.display} »${p.at ? ` à partir du ${momentText(p.at)}` : ''}${p.force ? ' (hors format forcé)' : ''}` }),
    h('p', { class: 'qui', text: `par ${p.author} ${momentText(p.created_at)} · cibles : ${p.targets} (${plural(p.station_count, 'station', 'stations')})` }),
    p.version ? h('p', { class: 'version', text: `publiée, version ${p.version}` }) : null,
    full || open ? impactView(p.impact, p.state) : null,
    full ? h('p', { class: 'stations', text: p.stations.join(', ') + (p.station_count > p.stations.length ? '…' : '') }) : null,
    actions.length > 0 ? h('div', { class: 'actions' }, ...actions) : null);
}

export function showProposals(view, session, id) {
  const list = h('div', { class: 'propositions' });
  view.append(h('h2', { text: id ? `Proposition ${id}` : 'Propositions' }), list);
  if (id) view.prepend(h('p', {}, h('a', { href: '#/propositions', text: '← toutes les propositions' })));
  async function draw() {
    if (view.contains(document.activeElement) && document.activeElement.tagName === 'INPUT') return;
    if (id) {
      list.replaceChildren(proposalCard(await get(`/api/v1/proposals/${encodeURIComponent(id)}`), session, true));
      return;
    }
    const { proposals } = await get('/api/v1/proposals');
    list.replaceChildren(...(proposals.length ? proposals.map((p) => proposalCard(p, session, false))
      : [h('p', { class: 'vide', text: 'Aucune proposition.' })]));
  }
  every(5, draw);
}
