// Head office's own words: states, roles, actions, moves.
import { momentText, pricesText } from './format.js';
import { PRESENCES } from './states.js';

// The fleet's states of a sign, as `totem-fleet status` says them, most
// urgent first: the table the C++ side reads (states.js, written at build time).
export { SIGN_STATES } from './states.js';
// A station's presence by its status payload, as totem-fleet says it.
export { PRESENCES };

export const ALERT_WORDS = {
  StationHorsLigne: `station ${PRESENCES.offline}`,
  PrixNonAppliques: 'prix pas encore affichés',
  AfficheurEnEcart: 'afficheur en écart',
  PrixRefuses: 'prix refusés',
  ConsigneEtrangere: 'consigne publiée sans le siège',
  JournalAltere: 'journal altéré',
  JournalRemplace: 'journal remplacé',
  CleChangee: 'clé changée',
  EcartMoyenneLocale: 'écart à la moyenne locale',
  MoyenneLocaleBouge: 'la moyenne locale a bougé',
};

export function percentText(p) {
  if (p === null || p === undefined) return '—';
  const text = Math.abs(p).toLocaleString('fr-FR', { maximumFractionDigits: 1 });
  return `${p > 0 ? '+' : p < 0 ? '\u2212' : ''}${text}\u00a0%`;
}

// French takes the singular below two: « 0 afficheur », « 1 station ».
export function plural(n, one, many) {
  return `${n.toLocaleString('fr-FR')}\u00a0${Math.abs(n) < 2 ? one : many}`;
}

// A desired set on the broker that head office did not publish.
export function foreignText(f) {
  return `consigne publiée sans le siège, vue ${momentText(f.seen_at)} : ${pricesText(f.prices)} (version ${f.version})`;
}
