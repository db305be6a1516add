// What makes a typed price worth a second look before it goes to the sign.
import { sampleOf } from './sample.js';

export const DEFAULT_PATTERN = '^[0-9],[0-9]{3}$';
// A change larger than this share of the shown price is more often a typing
// error than a real price move.
const MAX_MOVE = 0.10;

export function patternOf(display) {
  try {
    return new RegExp(display.price_pattern || DEFAULT_PATTERN);
  } catch {
    return new RegExp(DEFAULT_PATTERN);
  }
}

// What a price of `pattern` looks like: an example made from the pattern,
// else the shown price when it fits.
export function expectedForm(pattern, shown) {
  const example = sampleOf(pattern);
  if (example !== null) return example;
  return shown && pattern.test(shown) ? shown : null;
}

function amount(text) {
  if (!/^\s*[0-9]+([,.][0-9]+)?\s*$/.test(text ?? '')) return null;
  return Number(text.trim().replace(',', '.'));
}

const PERCENT = new Intl.NumberFormat('fr-FR', {
  maximumFractionDigits: 1, signDisplay: 'always',
});

// The warnings for `text` in a box whose product shows `shown` (null when
// nothing is shown): [{kind: 'format' | 'ecart', message}]. An empty box is
// not sent and raises nothing.
export function priceWarnings(text, shown, pattern) {
  if (text === '') return [];
  const warnings = [];
  if (!pattern.test(text)) {
    const example = expectedForm(pattern, shown);
    warnings.push({
      kind: 'format',
      message: `pas au format de l\u2019afficheur${example ? ` (attendu\u00a0: ${example})` : ''}`,
    });
  }
  const before = amount(shown);
  const after = amount(text);
  if (before !== null && after !== null && before > 0) {
    const move = (after - before) / before;
    if (Math.abs(move) > MAX_MOVE) {
      warnings.push({
        kind: 'ecart',
        message: `${PERCENT.format(move * 100)}\u00a0% par rapport au prix affiché`,
      });
    }
  }
  return warnings;
}
