// One display's part of the page: the drawing of what it shows, the boxes to
// send new prices, its status, its pending sets and its last exchanges.
import { ApiError, request } from './api.js';
import { patternOf, priceWarnings } from './checks.js';
import { confirmList, h } from './dom.js';
import {
  durationText, formatTime, localToRfc3339, pricesText, stateText,
} from './format.js';
import { PRODUCTS } from './products.js';
import { drawSign } from './sign.js';

// How long a send waits for the display's answer before the page shows the
// set as it is (the agent allows up to 10 s).
const WAIT_SECONDS = 10;

let cardCount = 0;

function acknowledged(last) {
  return last?.result === 'acknowledged' || last?.diagnosis === 'acknowledged';
}

export class DisplayCard {
  constructor(display, onChange) {
    this.id = display.id;
    this.onChange = onChange;
    this.display = display;
    const n = ++cardCount;
    const base = `afficheur-${n}`;

    this.title = h('h2', {}, 'Afficheur ', h('span', { class: 'nom', text: display.id }));
    this.port = h('span', { class: 'port' });
    this.figure = h('figure', { class: 'dessin' });
    this.caption = h('figcaption');

    this.inputs = new Map();
    this.warnings = new Map();
    const rows = PRODUCTS.map((p) => {
      const input = h('input', {
        id: `${base}-${p.key}`, name: p.key, class: 'prix', type: 'text',
        inputmode: 'decimal', autocomplete: 'off', spellcheck: 'false',
      });
      const warning = h('span', { class: 'avertissement', 'aria-live': 'polite' });
      input.addEventListener('input', () => {
        input.dataset.modifie = '1';
        this.checkPrice(p.key);
      });
      this.inputs.set(p.key, input);
      this.warnings.set(p.key, warning);
      return h('div', { class: 'ligne-prix' },
        h('label', { for: input.id, text: p.label }), input, warning);
    });
    this.at = h('input', { id: `${base}-a-partir`, name: 'a-partir', type: 'datetime-local', step: '1' });
    this.sendButton = h('button', { type: 'submit', class: 'afficher', text: 'Afficher' });
    this.feedback = h('p', { class: 'retour', role: 'status' });
    this.form = h('form', { class: 'saisie', novalidate: true },
      ...rows,
      h('div', { class: 'ligne-date' },
        h('label', { for: this.at.id, text: 'à partir du' }), this.at,
        h('small', { text: 'vide\u00a0: tout de suite' })),
      this.sendButton, this.feedback);
    this.form.addEventListener('submit', (e) => {
      e.preventDefault();
      this.send();
    });

    this.status = h('p', { class: 'etat' });
    this.pending = h('ul', { class: 'en-attente' });
    this.journal = h('tbody');
    this.root = h('section', { class: 'afficheur', 'data-afficheur': display.id },
      h('header', { class: 'titre' }, this.title, this.port),
      h('div', { class: 'corps' }, this.figure, this.form),
      h('section', { class: 'bloc' }, h('h3', { text: 'État' }), this.status),
      h('section', { class: 'bloc' }, h('h3', { text: 'En attente' }), this.pending),
      h('details', { class: 'bloc journal', open: true },
        h('summary', { text: 'Derniers échanges' }),
        h('div', { class: 'defile' },
          h('table', {},
            h('thead', {}, h('tr', {}, ...['Heure', 'Résultat', 'Trame', 'Diagnostic', 'Durée']
              .map((t) => h('th', { scope: 'col', text: t })))),
            this.journal))));
    this.update(display);
  }

  shownPrice(key) {
    return this.display.shown ? (this.display.shown[key] ?? '') : '';
  }

  update(display) {
    this.display = display;
    this.pattern = patternOf(display);
    this.port.textContent = `port ${display.port ?? ''}`;

    const shown = display.shown;
    const label = shown
      ? `L\u2019afficheur ${display.id} montre\u00a0: ${pricesText(shown)}`
      : `L\u2019afficheur ${display.id} n\u2019a encore acquitté aucun prix`;
    this.figure.replaceChildren(drawSign(shown, label), this.caption);
    this.caption.textContent = shown
      ? `Affiché depuis le ${formatTime(display.shown_at)}${display.shown_set ? ` (jeu n°\u00a0${display.shown_set})` : ''}`
      : 'L\u2019afficheur n\u2019a encore acquitté aucun prix.';

    // A box the user is typing in keeps its text; the others follow the sign.
    for (const [key, input] of this.inputs) {
      if (input.dataset.modifie !== '1') input.value = this.shownPrice(key);
      this.checkPrice(key);
    }

    this.renderStatus(display.last);
    this.renderPending(display.pending ?? []);
  }

  checkPrice(key) {
    const found = priceWarnings(this.inputs.get(key).value, this.shownPrice(key), this.pattern);
    const warning = this.warnings.get(key);
    warning.textContent = found.map((w) => w.message).join('\u00a0; ');
    this.inputs.get(key).classList.toggle('douteux', found.length > 0);
    return found;
  }

  renderStatus(last) {
    if (!last) {
      this.status.replaceChildren('Aucun échange avec l\u2019afficheur pour l\u2019instant.');
      this.status.className = 'etat';
      return;
    }
    const ok = acknowledged(last);
    this.status.className = ok ? 'etat bon' : 'etat mauvais';
    this.status.replaceChildren(
      h('strong', { class: 'resultat', text: ok ? 'OK' : 'ko' }),
      ' ',
      h('span', { class: 'message', text: last.message ?? '' }),
      h('small', { text: ` (${formatTime(last.at)})` }));
  }

  renderPending(sets) {
    if (sets.length === 0) {
      this.pending.replaceChildren(h('li', { class: 'vide', text: 'Aucun jeu de prix en attente.' }));
      return;
    }
    this.pending.replaceChildren(...sets.map((set) => {
      const when = set.at ? `à partir du ${formatTime(set.at)}` : 'dès que possible';
      const cancel = h('button', { type: 'button', class: 'annuler secondaire', text: 'Annuler' });
      cancel.addEventListener('click', () => this.cancel(set, cancel));
      return h('li', { class: 'jeu', 'data-jeu': set.id },
        h('span', { class: 'quand', text: `n°\u00a0${set.id}, ${when}\u00a0: ` }),
        h('span', { class: 'prix-jeu', text: pricesText(set.prices) }),
        h('span', { class: 'etat-jeu', text: ` (${this.setState(set)})` }),
        cancel);
    }));
  }

  // "échec, nouvel essai à 06:00:05 (2 essais)" for a set that keeps failing.
  setState(set) {
    if (set.state !== 'failed') return stateText(set.state);
    let text = 'échec';
    if (set.retry_at) text += `, nouvel essai le ${formatTime(set.retry_at)}`;
    if (set.attempts > 1) text += `, ${set.attempts} essais`;
    return text;
  }

  renderJournal(entries) {
    if (entries.length === 0) {
      this.journal.replaceChildren(h('tr', {}, h('td', { colspan: 5, text: 'Aucun échange enregistré.' })));
      return;
    }
    this.journal.replaceChildren(...entries.map((e) => {
      const ok = acknowledged(e);
      return h('tr', { class: ok ? 'bon' : 'mauvais' },
        h('td', { text: formatTime(e.at) }),
        h('td', { text: ok ? 'OK' : 'ko' }),
        h('td', { class: 'trame' }, h('code', { text: e.payload ?? '' })),
        h('td', { text: e.message ?? e.diagnosis ?? '' }),
        h('td', { text: durationText(e.duration_ms) }));
    }));
  }

  say(text, kind = '') {
    this.feedback.textContent = text;
    this.feedback.className = `retour ${kind}`;
  }

  async send() {
    const prices = {};
    const doubts = [];
    for (const p of PRODUCTS) {
      prices[p.key] = this.inputs.get(p.key).value;
      for (const w of this.checkPrice(p.key)) doubts.push({ ...w, line: `${p.label} «\u00a0${prices[p.key]}\u00a0»\u00a0: ${w.message}` });
    }
    const body = { prices, force: false, origin: 'web' };
    // A date typed only in part reads as empty: it must not mean "now".
    if (this.at.validity.badInput) {
      this.say('La date et l\u2019heure sont incomplètes\u00a0: rien n\u2019a été envoyé.', 'erreur');
      return;
    }
    if (this.at.value !== '') {
      body.at = localToRfc3339(this.at.value);
      if (body.at === null) {
        this.say('La date et l\u2019heure ne sont pas valables.', 'erreur');
        return;
      }
    }
    if (doubts.length > 0) {
      if (!(await confirmList(doubts.map((d) => d.line)))) {
        this.say('Rien n\u2019a été envoyé.');
        return;
      }
      // Only a price outside the display's format needs the agent's leave.
      body.force = doubts.some((d) => d.kind === 'format');
    }

    this.sendButton.disabled = true;
    this.say(body.at ? 'Enregistrement…' : 'Envoi à l\u2019afficheur…');
    try {
      const path = `/api/v1/displays/${encodeURIComponent(this.id)}/price-sets`;
      const wait = body.at ? '' : `?wait=${WAIT_SECONDS}`;
      let answer;
      try {
        answer = await request('POST', path + wait, body);
      } catch (e) {
        // The agent's own check may be stricter than ours: it names the price.
        if (!(e instanceof ApiError) || e.status !== 422 || body.force || e.code !== 'bad_price') throw e;
        if (!(await confirmList([e.message]))) {
          this.say('Rien n\u2019a été envoyé.');
          return;
        }
        body.force = true;
        answer = await request('POST', path + wait, body);
      }
      this.say(this.describe(answer.body), answer.body?.state === 'applied' ? 'bon' : '');
      for (const input of this.inputs.values()) delete input.dataset.modifie;
      this.at.value = '';
    } catch (e) {
      this.say(e.message, 'erreur');
    } finally {
      this.sendButton.disabled = false;
      this.onChange();
    }
  }

  describe(set) {
    if (!set) return 'Jeu de prix enregistré.';
    let text = `Jeu n°\u00a0${set.id}\u00a0: ${stateText(set.state)}`;
    if (set.state === 'pending' && set.at) text += `, à partir du ${formatTime(set.at)}`;
    const last = (set.exchanges ?? []).at(-1);
    if (set.state !== 'applied' && last?.message) text += `. ${last.message}`;
    return `${text}.`;
  }

  async cancel(set, button) {
    button.disabled = true;
    try {
      await request('DELETE', `/api/v1/price-sets/${encodeURIComponent(set.id)}`);
      this.say(`Jeu n°\u00a0${set.id} annulé.`);
    } catch (e) {
      this.say(e.status === 409
        ? `Trop tard\u00a0: le jeu n°\u00a0${set.id} est déjà parti vers l\u2019afficheur.`
        : e.message, 'erreur');
    } finally {
      this.onChange();
    }
  }
}
