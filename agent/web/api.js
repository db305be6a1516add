// Requests to the agent's API. When the agent asks for a token (401), the
// user is asked once; the token stays in this tab's session storage, never
// in the URL or in longer-lived storage.
const TOKEN_KEY = 'totem-jeton';

let token = sessionStorage.getItem(TOKEN_KEY) ?? '';
let asking = null;

// Without a token the page can do nothing: Escape does not close the box.
document.getElementById('jeton-dialogue')
  .addEventListener('cancel', (event) => event.preventDefault());

function askToken(refused) {
  if (asking) return asking;
  const dialog = document.getElementById('jeton-dialogue');
  const form = document.getElementById('jeton-formulaire');
  const input = document.getElementById('jeton');
  const error = document.getElementById('jeton-erreur');
  error.hidden = !refused;
  error.textContent = refused ? 'Ce jeton a été refusé. Vérifiez-le et recommencez.' : '';
  input.value = '';
  asking = new Promise((resolve) => {
    const done = (event) => {
      event.preventDefault();
      const typed = input.value.trim();
      if (typed === '') return;
      token = typed;
      sessionStorage.setItem(TOKEN_KEY, token);
      input.value = '';
      form.removeEventListener('submit', done);
      dialog.close();
      asking = null;
      resolve();
    };
    form.addEventListener('submit', done);
  });
  dialog.showModal();
  input.focus();
  return asking;
}

// The agent's JSON error, or a French sentence of our own when there is none.
export class ApiError extends Error {
  constructor(status, body) {
    super(body?.message ?? `L\u2019agent a répondu ${status}.`);
    this.status = status;
    this.code = body?.error ?? '';
    // held_back: each price the agent holds back and the rule it breaks.
    this.reasons = Array.isArray(body?.reasons) ? body.reasons : [];
  }
}

// Sends one request; returns {status, body, location}. Errors of the
// network become an ApiError of status 0.
export async function request(method, path, body) {
  for (;;) {
    const headers = { Accept: 'application/json' };
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    const sent = token;
    if (sent) headers.Authorization = `Bearer ${sent}`;
    let response;
    try {
      response = await fetch(path, {
        method,
        headers,
        body: body === undefined ? undefined : JSON.stringify(body),
        cache: 'no-store',
        credentials: 'omit',
        redirect: 'error',
      });
    } catch {
      throw new ApiError(0, { message: 'L\u2019agent ne répond pas.' });
    }
    if (response.status === 401) {
      // A token replaced meanwhile by another request is simply retried.
      if (token === sent) await askToken(sent !== '');
      continue;
    }
    const text = await response.text();
    let parsed = null;
    if (text !== '') {
      try {
        parsed = JSON.parse(text);
      } catch {
        parsed = null;
      }
    }
    if (!response.ok) throw new ApiError(response.status, parsed);
    return { status: response.status, body: parsed, location: response.headers.get('Location') };
  }
}

export const get = (path) => request('GET', path).then((r) => r.body);

// A file the agent makes (the inspection report), as a Blob.
export async function download(path) {
  for (;;) {
    const headers = {};
    const sent = token;
    if (sent) headers.Authorization = `Bearer ${sent}`;
    let response;
    try {
      response = await fetch(path, { headers, cache: 'no-store', credentials: 'omit', redirect: 'error' });
    } catch {
      throw new ApiError(0, { message: 'L\u2019agent ne répond pas.' });
    }
    if (response.status === 401) {
      if (token === sent) await askToken(sent !== '');
      continue;
    }
    if (!response.ok) {
      let parsed = null;
      try {
        parsed = await response.json();
      } catch {
        parsed = null;
      }
      throw new ApiError(response.status, parsed);
    }
    return response.blob();
  }
}

// The agent's own word on its health: {ok, reason, altered, mqtt}, or null
// when it cannot be told (no answer, or an answer that is about the token,
// not the agent). `altered`: why the journal's chain did not verify at the
// agent's start, or ''. `mqtt`: /healthz's word on the broker, or null.
export async function health() {
  const headers = { Accept: 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  let response;
  try {
    response = await fetch('/healthz', {
      headers, cache: 'no-store', credentials: 'omit', redirect: 'error',
    });
  } catch {
    return null;
  }
  if (response.status === 401 || response.status === 403) return null;
  let body = null;
  try {
    body = await response.json();
  } catch {
    body = null;
  }
  const altered = body && body.journal_chain !== undefined && body.journal_chain !== 'intact'
    ? (body.journal_chain_detail ?? body.journal_chain) : '';
  const mqtt = body && typeof body.mqtt === 'object' ? body.mqtt : null;
  if (response.ok) return { ok: true, reason: '', altered, mqtt };
  const reason = typeof body?.reason === 'string' && body.reason !== ''
    ? body.reason : `réponse ${response.status} à /healthz`;
  return { ok: false, reason, altered, mqtt };
}
