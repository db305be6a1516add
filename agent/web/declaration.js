// The line under each display's drawing: the prices the station declared to
// the national feed, against what the sign shows. Pure: the API's answer in,
// a kind and a sentence out.
import { atText, clockText } from './format.js';

const name = (p) => p.label ?? p.fuel ?? '';

function findingText(p) {
  switch (p.state) {
    case 'ecart':
      return `${name(p)} ${p.shown} affiché, ${p.declared} déclaré`;
    case 'declaration_ancienne':
      return `${name(p)} ${p.shown} affiché, la déclaration (${p.declared}) n\u2019a pas suivi`;
    case 'non_declare':
      return `${name(p)} ${p.shown} affiché, non déclaré`;
    case 'rupture_declaree':
      return `${name(p)} ${p.shown} affiché, rupture déclarée`;
    default:
      return `${name(p)} ${p.state_label}`;
  }
}

// {kind, text} for display `id`, or null when the station does not check
// its declared prices. kind: 'conforme', 'constat', 'attente', 'inconnu'.
export function declarationLine(declaration, id) {
  if (!declaration?.configured) return null;
  // Kept across a restart, the last good reading may be days old.
  const age = declaration.checked_at
    ? ` (flux lu ${atText(declaration.checked_at)})` : '';
  const failure = declaration.failure
    ? ` \u2014 dernière lecture du flux refusée\u00a0: ${declaration.failure.message}` : '';
  const display = (declaration.displays ?? []).find((d) => d.id === id);
  if (!display) {
    return { kind: 'inconnu', text: `Prix déclarés\u00a0: pas encore comparés${failure}` };
  }
  const products = display.products ?? [];
  const findings = products.filter((p) => p.finding);
  if (findings.length > 0) {
    const states = [...new Set(findings.map((p) => p.state_label))].join(', ');
    return {
      kind: 'constat',
      text: `Prix déclarés\u00a0: ${states} \u2014 ${findings.map(findingText).join('\u00a0; ')}${age}${failure}`,
    };
  }
  const waiting = products.filter((p) => p.state === 'en_attente');
  if (waiting.length > 0) {
    const names = waiting.map((p) => `${name(p)} jusqu\u2019à ${clockText(p.until)}`).join(', ');
    return { kind: 'attente', text: `Prix déclarés\u00a0: en attente du flux pour ${names}${age}${failure}` };
  }
  return { kind: 'conforme', text: `Prix déclarés\u00a0: conformes${age}${failure}` };
}
