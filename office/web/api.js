// Requests to head office's API. The session is a cookie the page's script
// cannot read; each form carries the session's CSRF token, which the API
// gives with the session.
let session = { user: null, csrf: '' };
const listeners = [];

export class ApiError extends Error {
  constructor(status, body) {
    super(body?.message ?? `Le siège a répondu ${status}.`);
    this.status = status;
    this.code = body?.error ?? '';
  }
}

export function currentSession() {
  return session;
}

// Called with the session each time it changes (login, logout, expiry).
export function onSession(listener) {
  listeners.push(listener);
}

function setSession(s) {
  session = s;
  for (const l of listeners) l(session);
}

async function send(method, path, body) {
  const headers = { Accept: 'application/json' };
  if (body !== undefined) headers['Content-Type'] = 'application/x-www-form-urlencoded';
  let response;
  try {
    response = await fetch(path, { method, headers, body, credentials: 'same-origin' });
  } catch (e) {
    throw new ApiError(0, { message: 'Le siège ne répond pas.' });
  }
  let json = null;
  try {
    json = await response.json();
  } catch (e) {
    json = null;
  }
  if (response.status === 401 && json?.error === 'login' && session.user) {
    // The session ended (expired, user removed): back to the login.
    await loadSession();
  }
  if (!response.ok) throw new ApiError(response.status, json);
  return json;
}

export async function loadSession() {
  setSession(await send('GET', '/api/v1/session'));
  return session;
}

export function get(path) {
  return send('GET', path);
}

// `fields`: an object or a FormData; the CSRF token is added.
export function post(path, fields = {}) {
  const form = new URLSearchParams(fields instanceof FormData ? [...fields] : Object.entries(fields));
  form.set('csrf', session.csrf);
  return send('POST', path, form.toString());
}

export async function logIn(user, password) {
  const s = await post('/api/v1/login', { user, password });
  setSession(s);
  return s;
}

export async function logOut() {
  try {
    await post('/api/v1/logout');
  } finally {
    await loadSession();
  }
}
