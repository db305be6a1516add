// What a display's card says first: whether the sign is right now, since
// when, and what changes next. Pure functions of what the API returned.
import { atText, stateText } from './format.js';

export function acknowledged(exchange) {
  return exchange?.result === 'acknowledged' || exchange?.diagnosis === 'acknowledged';
}

// {ok, since, atLeast} for the last exchange `last`, from `entries` (the
// display's journal, newest first, at most `limit` of them): since when the
// exchanges have had the same outcome as the last one. When that run goes
// past the entries read, `since` is only a lower bound (`atLeast`).
export function signState(last, entries, limit) {
  if (!last) return null;
  const ok = acknowledged(last);
  const lastAt = Date.parse(last.at);
  let since = last.at;
  // The journal may have been read after a newer exchange than `last`.
  const older = entries.filter((e) => !(Date.parse(e.at) > lastAt));
  let run = 0;
  while (run < older.length && acknowledged(older[run]) === ok) {
    since = older[run].at;
    ++run;
  }
  const atLeast = run === older.length && entries.length >= limit;
  return { ok, since, atLeast };
}

// The open set that goes out next, with when it goes (null: as soon as
// possible). A failed set waits for its retry; among the sets due by then
// the newest is sent and the others are superseded.
export function nextSet(pending, now = Date.now()) {
  const timed = pending.map((set) => {
    const iso = set.state === 'failed' ? set.retry_at : set.at;
    const t = iso ? Date.parse(iso) : NaN;
    return { set, at: Number.isNaN(t) || t <= now ? null : iso, t: Number.isNaN(t) ? now : Math.max(t, now) };
  });
  if (timed.length === 0) return null;
  const first = Math.min(...timed.map((x) => x.t));
  const due = timed.filter((x) => x.t <= first);
  return due.reduce((a, b) => (b.set.id > a.set.id ? b : a));
}

// "dès que possible", "à 06:00", "nouvel essai à 07:02:05" for `next`.
export function whenText(next, now = new Date()) {
  if (next.set.state === 'sending') return stateText('sending');
  if (next.set.state === 'failed') {
    return next.at ? `nouvel essai ${atText(next.at, now, true)}` : 'nouvel essai imminent';
  }
  return next.at ? atText(next.at, now, true) : 'dès que possible';
}
