// One display's part of the page. Its first lines are what a manager looks
// for on a phone: the drawing of what the sign shows, whether it is right now
// and since when, and what changes next. Below: the boxes, the pending sets
// (each can be previewed on the drawing) and the last exchanges.
import { request } from './api.js';
import { patternOf } from './checks.js';
import { h } from './dom.js';
import {
  changesOf, changesText, clockText, durationText, formatTime, momentText, pricesText,
  stateText,
} from './format.js';
import { PriceForm } from './entry.js';
import { drawSign } from './sign.js';
import { acknowledged, nextSet, signState, whenText } from './state.js';

let cardCount = 0;

const COLUMNS = [
  // class, heading
  ['heure', 'Heure'], ['resultat', 'Résultat'], ['trame', 'Trame'],
  ['diagnostic', 'Diagnostic'], ['duree', 'Durée'],
];

export class DisplayCard {
  // `journalLimit`: how many exchanges the page reads, so that a run of
  // outcomes longer than that is told as such.
  constructor(display, onChange, journalLimit) {
    this.id = display.id;
    this.onChange = onChange;
    this.display = display;
    this.journalLimit = journalLimit;
    this.entries = [];
    this.stale = null;
    this.hovered = null; // the set under the pointer
    this.pinned = null; // the set whose "Aperçu" is pressed
    const base = `afficheur-${++cardCount}`;
    this.anchor = base;

    this.title = h('h2', {}, 'Afficheur ', h('span', { class: 'nom', text: display.id }));
    this.port = h('span', { class: 'port' });
    this.figure = h('figure', { class: 'dessin' });
    this.staleNote = h('p', { class: 'note-perime', role: 'status', hidden: true });
    this.caption = h('figcaption');
    this.state = h('p', { class: 'etat' });
    this.next = h('p', { class: 'prochain' });
    this.declared = h('p', { class: 'declaration', 'data-declaration': '', hidden: true });
    this.form = new PriceForm(base, this);
    this.pending = h('ul', { class: 'en-attente' });
    this.journal = h('tbody');
    this.followPointer();
    this.root = h('section', { class: 'afficheur', id: base, 'data-afficheur': display.id },
      h('header', { class: 'titre' }, this.title, this.port),
      h('div', { class: 'corps' },
        h('div', { class: 'vue' }, this.staleNote, this.figure, this.state, this.next, this.declared),
        this.form.root),
      h('section', { class: 'bloc' }, h('h3', { text: 'En attente' }), this.pending),
      h('details', { class: 'bloc journal', open: true },
        h('summary', { text: 'Derniers échanges' }),
        h('table', {},
          h('thead', {}, h('tr', {}, ...COLUMNS.map(([, t]) => h('th', { scope: 'col', text: t })))),
          this.journal)));
    this.update(display);
  }

  shownPrice(key) {
    return this.display.shown ? (this.display.shown[key] ?? '') : '';
  }

  update(display) {
    this.display = display;
    this.pattern = patternOf(display);
    this.port.textContent = `port ${display.port ?? ''}`;
    const open = new Set((display.pending ?? []).map((s) => s.id));
    if (!open.has(this.hovered)) this.hovered = null;
    if (!open.has(this.pinned)) this.pinned = null;
    this.renderFigure();
    this.form.follow(display);
    this.renderFirstLines();
    this.renderPending(display.pending ?? []);
  }

  previewed() {
    const id = this.hovered ?? this.pinned;
    return (this.display.pending ?? []).find((s) => s.id === id) ?? null;
  }

  renderFigure() {
    const { id, shown } = this.display;
    const set = this.previewed();
    // Drawn again only when it changes, as the list below.
    const key = JSON.stringify([id, shown, this.display.shown_at, this.display.shown_set,
      set?.id, set?.prices, this.pinned]);
    if (key === this.figureKey) return;
    this.figureKey = key;
    let svg;
    if (set) {
      const changed = new Set(changesOf(shown, set.prices).map((c) => c.key));
      svg = drawSign(set.prices,
        `Aperçu du jeu n°\u00a0${set.id}, pas encore sur l\u2019afficheur ${id}`,
        { label: 'APERÇU \u00b7 pas encore affiché', changed });
      this.caption.replaceChildren(`Aperçu du jeu n°\u00a0${set.id}\u00a0: pas encore sur l\u2019afficheur.`);
      if (this.pinned === set.id) {
        const close = h('button', { type: 'button', class: 'fin-apercu secondaire', text: 'Fermer l\u2019aperçu' });
        close.addEventListener('click', () => this.pin(null));
        this.caption.append(' ', close);
      }
    } else {
      svg = drawSign(shown, shown
        ? `L\u2019afficheur ${id} montre\u00a0: ${pricesText(shown)}`
        : `L\u2019afficheur ${id} n\u2019a encore acquitté aucun prix`);
      this.caption.textContent = shown
        ? `Affiché depuis le ${formatTime(this.display.shown_at)}${this.display.shown_set ? ` (jeu n°\u00a0${this.display.shown_set})` : ''}`
        : 'L\u2019afficheur n\u2019a encore acquitté aucun prix.';
    }
    this.figure.classList.toggle('apercu', set !== null);
    this.figure.replaceChildren(svg, this.caption);
  }

  whenOf(set) {
    return whenText({ set, at: set.state === 'failed' ? set.retry_at : set.at });
  }

  // The state: "OK depuis 07:02", "ko depuis hier à 18:30 : l'afficheur ne
  // répond pas…"; the next change: "demain à 06:00 : GO 1,659 → 1,669".
  renderFirstLines() {
    const s = signState(this.display.last, this.entries, this.journalLimit);
    this.stateKind = s ? (s.ok ? 'bon' : 'mauvais') : '';
    this.state.className = `etat ${this.stateKind}`;
    if (!s) {
      this.stateShort = 'aucun échange';
      this.state.replaceChildren('Aucun échange avec l\u2019afficheur pour l\u2019instant.');
    } else {
      const result = s.ok ? 'OK' : 'ko';
      const since = `depuis ${s.atLeast ? 'au moins ' : ''}${momentText(s.since)}`;
      const message = this.display.last.message ?? '';
      this.stateShort = `${result} ${since}`;
      this.state.replaceChildren(
        h('strong', { class: 'resultat', text: result }), ` ${since}`,
        message ? h('span', { class: 'message', text: `\u00a0: ${message}` }) : null);
    }

    const next = nextSet(this.display.pending ?? []);
    this.nextShort = !next ? 'aucun changement prévu'
      : next.set.state === 'pending' ? `prochain changement ${whenText(next)}` : whenText(next);
    this.next.replaceChildren(
      h('strong', { text: 'Prochain changement\u00a0: ' }),
      next
        ? h('span', { text: `${whenText(next)}\u00a0\u2014 ${changesText(this.display.shown, next.set.prices)}` })
        : h('span', { class: 'vide', text: 'aucun.' }));
  }

  // The declared prices against this sign (declaration.js), or nothing.
  renderDeclaration(line) {
    this.declared.hidden = line === null;
    const text = line?.text ?? '';
    if (this.declared.textContent !== text) this.declared.textContent = text;
    this.declared.className = `declaration ${line?.kind ?? ''}`;
  }

  renderPending(sets) {
    // Drawn again only when it reads differently: a list rebuilt under a
    // finger, the pointer or the keyboard would lose the tap, the hover or
    // the focus.
    const lines = sets.map((set) => ({
      set,
      when: `n°\u00a0${set.id} \u00b7 ${this.whenOf(set)}\u00a0: `,
      what: changesText(this.display.shown, set.prices),
      state: ` (${this.setState(set)})`,
    }));
    const key = JSON.stringify(lines.map((l) => [l.set.id, l.when, l.what, l.state]));
    if (key === this.pendingKey) return;
    this.pendingKey = key;
    if (sets.length === 0) {
      this.pending.replaceChildren(h('li', { class: 'vide', text: 'Aucun jeu de prix en attente.' }));
      return;
    }
    this.pending.replaceChildren(...lines.map(({ set, when, what, state }) => {
      const cancel = h('button', { type: 'button', class: 'annuler secondaire', text: 'Annuler' });
      cancel.addEventListener('click', () => this.cancel(set, cancel));
      const preview = h('button', {
        type: 'button', class: 'voir secondaire', text: 'Aperçu',
        'aria-pressed': String(this.pinned === set.id),
        title: 'Voir ces prix sur le dessin, sans les envoyer',
      });
      // A tap pins the preview, a second tap ends it.
      preview.addEventListener('click', () => this.pin(this.pinned === set.id ? null : set.id));
      return h('li', { class: 'jeu', 'data-jeu': set.id },
        h('span', { class: 'quand', text: when }),
        h('span', { class: 'prix-jeu', text: what }),
        h('span', { class: 'etat-jeu', text: state }),
        h('span', { class: 'actions' }, preview, cancel));
    }));
  }

  // Shows the set `id` on the drawing until asked otherwise (null: the sign
  // again). On a phone the drawing is screens above the list: it is brought
  // into view.
  pin(id) {
    this.pinned = id;
    this.hovered = null;
    for (const b of this.pending.querySelectorAll('li.jeu button.voir')) {
      b.setAttribute('aria-pressed', String(Number(b.closest('li').dataset.jeu) === id));
    }
    this.renderFigure();
    if (id === null) return;
    const r = this.figure.getBoundingClientRect();
    if (r.top < 0 || r.bottom > window.innerHeight) this.figure.scrollIntoView({ block: 'nearest' });
  }

  // The mouse previews the set it is over. Listened to on the list, which
  // stays, not on its lines, which are replaced.
  followPointer() {
    const hover = (id) => {
      if (id === this.hovered) return;
      this.hovered = id;
      this.renderFigure();
    };
    this.pending.addEventListener('pointerover', (e) => {
      if (e.pointerType !== 'mouse') return;
      const line = e.target.closest('li.jeu');
      hover(line ? Number(line.dataset.jeu) : null);
    });
    this.pending.addEventListener('pointerleave', (e) => {
      if (e.pointerType === 'mouse') hover(null);
    });
  }

  // "échec, 2 essais" for a set that keeps failing; its line begins with
  // the time of its next try.
  setState(set) {
    if (set.state !== 'failed') return stateText(set.state);
    return set.attempts > 1 ? `échec, ${set.attempts} essais` : 'échec';
  }

  renderJournal(entries) {
    this.entries = entries;
    this.renderFirstLines();
    if (entries.length === 0) {
      this.journal.replaceChildren(h('tr', {}, h('td', { colspan: 5, text: 'Aucun échange enregistré.' })));
      return;
    }
    this.journal.replaceChildren(...entries.map((e) => {
      const ok = acknowledged(e);
      const texts = [formatTime(e.at), ok ? 'OK' : 'ko', null, e.message ?? e.diagnosis ?? '',
        durationText(e.duration_ms)];
      return h('tr', { class: ok ? 'bon' : 'mauvais' }, ...COLUMNS.map(([name, heading], i) => (
        h('td', { class: name, 'data-titre': heading },
          name === 'trame' ? h('code', { text: e.payload ?? '' }) : texts[i]))));
    }));
  }

  // While the agent does not answer, what the card shows is only the last
  // that was known: greyed, with its time.
  setStale(since, why) {
    this.stale = since;
    this.root.classList.toggle('perime', since !== null);
    this.staleNote.hidden = since === null;
    this.staleNote.textContent = since === null ? ''
      : `Dernière information à ${clockText(since)}${why ? `\u00a0: ${why}` : ''}.`;
  }

  // One line of the page's summary of displays.
  summary() {
    return {
      anchor: this.anchor,
      id: this.id,
      kind: this.stale ? 'perime' : this.stateKind,
      state: this.stale ? `dernière information à ${clockText(this.stale)}` : this.stateShort,
      next: this.stale ? '' : this.nextShort,
    };
  }

  async cancel(set, button) {
    button.disabled = true;
    try {
      await request('DELETE', `/api/v1/price-sets/${encodeURIComponent(set.id)}`);
      this.form.say(`Jeu n°\u00a0${set.id} annulé.`);
    } catch (e) {
      this.form.say(e.status === 409
        ? `Trop tard\u00a0: le jeu n°\u00a0${set.id} est déjà parti vers l\u2019afficheur.`
        : e.message, 'erreur');
    } finally {
      this.onChange();
    }
  }
}
