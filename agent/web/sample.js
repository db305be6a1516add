// An example of what a display's price pattern accepts, for the warning
// "attendu : 1,659": digits are taken in turn from a typical price and the
// rest of the pattern is followed literally. Only the plain part of the
// regular expression language is read (classes, groups, alternatives,
// counts); anything else gives no example rather than a wrong one.
const DIGITS = '1659';

class Unreadable extends Error {}

function parse(source) {
  let pos = 0;
  const peek = () => source[pos];
  const fail = () => { throw new Unreadable(); };

  function escape() {
    const c = source[++pos];
    ++pos;
    if (c === undefined) fail();
    if (c === 'd') return { digit: true };
    // An escaped punctuation mark stands for itself; \w, \s, \b... do not.
    if (/[A-Za-z0-9]/.test(c)) fail();
    return { char: c };
  }

  function charClass() {
    ++pos;
    if (peek() === '^') fail();
    let first = null;
    let digit = false;
    while (peek() !== ']') {
      if (peek() === undefined) fail();
      let c = peek();
      if (c === '\\') {
        const e = escape();
        if (e.digit) digit = true;
        c = e.char;
      } else {
        ++pos;
      }
      if (c !== undefined && /[0-9]/.test(c)) digit = true;
      if (first === null && c !== undefined) first = c;
    }
    ++pos;
    if (digit) return { digit: true };
    if (first === null) fail();
    return { char: first };
  }

  function count() {
    const c = peek();
    let min = 1;
    if (c === '?' || c === '*') {
      min = 0;
      ++pos;
    } else if (c === '+') {
      ++pos;
    } else if (c === '{') {
      const m = /^\{([0-9]+)(,[0-9]*)?\}/.exec(source.slice(pos));
      if (!m) fail();
      min = Number(m[1]);
      pos += m[0].length;
    } else {
      return 1;
    }
    if (peek() === '?') ++pos; // lazy: the same least count
    return min;
  }

  function atom() {
    const c = peek();
    if (c === '(') {
      ++pos;
      if (peek() === '?') {
        if (source[pos + 1] !== ':') fail();
        pos += 2;
      }
      const inner = alternatives();
      if (peek() !== ')') fail();
      ++pos;
      return { group: inner };
    }
    if (c === '[') return charClass();
    if (c === '\\') return escape();
    if (c === '.') {
      ++pos;
      return { digit: true };
    }
    if ('*+?{'.includes(c)) fail();
    ++pos;
    return { char: c };
  }

  function sequence() {
    const items = [];
    while (pos < source.length && peek() !== '|' && peek() !== ')') {
      if (peek() === '^' || peek() === '$') {
        ++pos;
        continue;
      }
      const node = atom();
      // An optional group is kept: "1,659" tells more than "1".
      const times = count();
      items.push({ node, times: node.group && times === 0 ? 1 : times });
    }
    return { items };
  }

  function alternatives() {
    const options = [sequence()];
    while (peek() === '|') {
      ++pos;
      options.push(sequence());
    }
    return { options };
  }

  const tree = alternatives();
  if (pos !== source.length) fail();
  return tree;
}

function generate(tree) {
  let n = 0;
  const write = (node) => {
    if (node.options) return write(node.options[0]);
    if (node.items) {
      return node.items.map((i) => Array.from({ length: i.times }, () => write(i.node)).join('')).join('');
    }
    if (node.group) return write(node.group);
    if (node.digit) return DIGITS[n++ % DIGITS.length];
    return node.char;
  };
  return write(tree);
}

// The example for `pattern` (a RegExp), or null when there is none to give.
export function sampleOf(pattern) {
  try {
    const text = generate(parse(pattern.source));
    return text !== '' && pattern.test(text) ? text : null;
  } catch (e) {
    if (e instanceof Unreadable) return null;
    throw e;
  }
}
