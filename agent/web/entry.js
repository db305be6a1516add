// One display's boxes: the six prices, the date they apply from, and
// "Afficher", which sends them after a second look at doubtful prices.
import { ApiError, request } from './api.js';
import { priceWarnings } from './checks.js';
import { confirmList, h } from './dom.js';
import { formatTime, localToRfc3339, stateText, zoneText } from './format.js';
import { PRODUCTS } from './products.js';

// How long a send waits for the display's answer before the page shows the
// set as it is (the agent allows up to 10 s).
const WAIT_SECONDS = 10;

export class PriceForm {
  // `card` gives the display's id, what it shows (`shownPrice`), its format
  // (`pattern`) and `onChange`, called after each action.
  constructor(base, card) {
    this.card = card;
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
    this.zone = h('small', { class: 'fuseau' });
    this.at.addEventListener('input', () => this.showZone());
    this.sendButton = h('button', { type: 'submit', class: 'afficher', text: 'Afficher' });
    this.feedback = h('p', { class: 'retour', role: 'status' });
    this.root = h('form', { class: 'saisie', novalidate: true },
      ...rows,
      h('div', { class: 'ligne-date' },
        h('label', { for: this.at.id, text: 'à partir du' }), this.at,
        h('small', { class: 'aide' }, this.zone, h('span', { text: 'vide\u00a0: tout de suite' }))),
      this.sendButton, this.feedback);
    this.root.addEventListener('submit', (e) => {
      e.preventDefault();
      this.send();
    });
    this.showZone();
  }

  // The zone the date is read in, at the date typed (summer and winter
  // times differ), or now.
  showZone() {
    const typed = this.at.value ? new Date(this.at.value) : null;
    this.zone.textContent = zoneText(typed && !Number.isNaN(typed.getTime()) ? typed : new Date());
  }

  // A box the user is typing in keeps its text; the others follow the sign.
  follow(display) {
    for (const [key, input] of this.inputs) {
      if (input.dataset.modifie !== '1') input.value = this.card.shownPrice(key);
      this.checkPrice(key);
    }
    // A refusal or a failure stops being news once a later set is on the
    // sign: the state line says so.
    if (this.refusedWhile !== undefined && (display.shown_set ?? null) !== this.refusedWhile) {
      this.say('');
    }
  }

  checkPrice(key) {
    const found = priceWarnings(this.inputs.get(key).value, this.card.shownPrice(key), this.card.pattern);
    this.warnings.get(key).textContent = found.map((w) => w.message).join('\u00a0; ');
    this.inputs.get(key).classList.toggle('douteux', found.length > 0);
    return found;
  }

  say(text, kind = '') {
    this.feedback.textContent = text;
    this.feedback.className = `retour ${kind}`;
    this.refusedWhile = kind === 'erreur' ? (this.card.display.shown_set ?? null) : undefined;
  }

  async send() {
    // Only the boxes typed in: the agent keeps the others as the display's
    // newest set has them, a set scheduled before this one included. A box
    // emptied on purpose is sent empty, which takes the price off the sign.
    const prices = {};
    const doubts = [];
    for (const p of PRODUCTS) {
      if (this.inputs.get(p.key).dataset.modifie !== '1') continue;
      prices[p.key] = this.inputs.get(p.key).value;
      for (const w of this.checkPrice(p.key)) doubts.push({ ...w, product: p.key, line: `${p.label} «\u00a0${prices[p.key]}\u00a0»\u00a0: ${w.message}` });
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
      const path = `/api/v1/displays/${encodeURIComponent(this.card.id)}/price-sets`;
      const wait = body.at ? '' : `?wait=${WAIT_SECONDS}`;
      let answer;
      try {
        answer = await request('POST', path + wait, body);
      } catch (e) {
        // The agent's own checks may be stricter than ours: its format names
        // the price, its guard against typing errors each price and why.
        if (!(e instanceof ApiError) || e.status !== 422 || body.force) throw e;
        let lines;
        if (e.code === 'bad_price') {
          lines = [e.message];
        } else if (e.code === 'held_back') {
          // A price the user has just confirmed is not asked about twice.
          const confirmed = new Set(doubts.map((d) => d.product));
          lines = e.reasons.some((r) => !confirmed.has(r.product)) ? e.reasons.map((r) => r.words) : [];
        } else {
          throw e;
        }
        if (lines.length > 0 && !(await confirmList(lines))) {
          this.say('Rien n\u2019a été envoyé.');
          return;
        }
        body.force = true;
        answer = await request('POST', path + wait, body);
      }
      const state = answer.body?.state;
      this.say(this.describe(answer.body), state === 'applied' ? 'bon' : state === 'failed' ? 'erreur' : '');
      for (const input of this.inputs.values()) delete input.dataset.modifie;
      this.at.value = '';
      this.showZone();
    } catch (e) {
      this.say(e.message, 'erreur');
    } finally {
      this.sendButton.disabled = false;
      this.card.onChange();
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
}
