// The server's API: JSON and SVG answers, errors as exceptions that carry
// the server's message, and the server's clock.

export class ApiError extends Error {
  constructor(status, body) {
    super(body && body.error ? body.error : `HTTP ${status}`);
    this.status = status;
    this.parameter = body ? body.parameter : undefined;
  }
}

// A path with its query; a parameter whose value is a list is repeated,
// one that is empty, null or undefined left out.
export function withQuery(path, params = {}) {
  const q = new URLSearchParams();
  for (const [name, value] of Object.entries(params)) {
    for (const v of Array.isArray(value) ? value : [value]) {
      if (v !== undefined && v !== null && v !== '') q.append(name, String(v));
    }
  }
  const text = q.toString();
  return text ? `${path}?${text}` : path;
}

async function fetchOk(url) {
  const r = await fetch(url, { cache: 'no-store' });
  if (!r.ok) {
    let body = null;
    try { body = await r.json(); } catch (e) { body = null; }
    throw new ApiError(r.status, body);
  }
  return r;
}

export async function getJSON(path, params) {
  return (await fetchOk(withQuery(path, params))).json();
}

// An SVG answer as an element ready to be put into the page.
export async function getSVG(path, params) {
  const text = await (await fetchOk(withQuery(path, params))).text();
  const doc = new DOMParser().parseFromString(text, 'image/svg+xml');
  const root = doc.documentElement;
  if (root.nodeName !== 'svg') throw new ApiError(500, { error: 'the picture could not be read' });
  return document.importNode(root, true);
}

// The server's clock: its time is taken from its answers (the page may
// show a rehearsal at another time than the browser's).
export const clock = {
  offsetMs: 0,
  synced: false,
  sync(isoText) {
    const t = Date.parse(isoText);
    if (!Number.isNaN(t)) {
      this.offsetMs = t - Date.now();
      this.synced = true;
    }
  },
  now() { return new Date(Date.now() + this.offsetMs); },
};
