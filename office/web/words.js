// Head office's own words: states, roles, actions, moves.
export const SIGN_STATES = [
  ['hors_ligne', 'hors ligne'],
  ['refuse', 'refusé'],
  ['echec', 'échec'],
  ['ecart', 'écart'],
  ['en_cours', 'en cours'],
  ['a_jour', 'à jour'],
];

export const ALERT_WORDS = {
  StationHorsLigne: 'station hors ligne',
  PrixNonAppliques: 'prix pas encore affichés',
  AfficheurEnEcart: 'afficheur en écart',
  PrixRefuses: 'prix refusés',
};

export function percentText(p) {
  if (p === null || p === undefined) return '—';
  const text = Math.abs(p).toLocaleString('fr-FR', { maximumFractionDigits: 1 });
  return `${p > 0 ? '+' : p < 0 ? '\u2212' : ''}${text}\u00a0%`;
}

export function plural(n, one, many) {
  return `${n.toLocaleString('fr-FR')}\u00a0${n === 1 ? one : many}`;
}
