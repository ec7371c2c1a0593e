// Times and numbers as the page shows them: UTC or the browser's zone,
// seconds, degrees. The API's times are UTC; only the page's texts
// follow the zone chosen (the server's pictures keep UTC).

const pad = (n, w = 2) => String(n).padStart(w, '0');

// The zone the page's times are shown in: 'utc' (the default) or 'local'.
export const zone = {
  local: false,
  set(name) { this.local = name === 'local'; },
  // The zone's short name at `d`: "UTC", or the browser's ("GMT+9", "CET").
  name(d = new Date()) {
    if (!this.local) return 'UTC';
    const part = new Intl.DateTimeFormat('en-GB', { timeZoneName: 'short' }).formatToParts(d)
      .find((x) => x.type === 'timeZoneName');
    return part ? part.value : 'local';
  },
};

// The fields of a Date in the zone shown.
function fields(d) {
  return zone.local
    ? [d.getFullYear(), d.getMonth() + 1, d.getDate(), d.getHours(), d.getMinutes(), d.getSeconds()]
    : [d.getUTCFullYear(), d.getUTCMonth() + 1, d.getUTCDate(), d.getUTCHours(), d.getUTCMinutes(), d.getUTCSeconds()];
}

// A time as the API takes it (always UTC).
export function isoSeconds(d) {
  return `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}T` +
    `${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}:${pad(d.getUTCSeconds())}Z`;
}

// The start of the minute of d, as the API takes it.
export function isoMinute(d) {
  const m = new Date(Math.floor(d.getTime() / 60000) * 60000);
  return isoSeconds(m);
}

export function clockText(d) {
  const [y, mo, da, h, mi, s] = fields(d);
  return `${y}-${pad(mo)}-${pad(da)} ${pad(h)}:${pad(mi)}:${pad(s)}`;
}

// An API time rounded to the second, in the zone shown.
const second = (iso) => new Date(Math.round(Date.parse(iso) / 1000) * 1000);

export function timeText(iso) {
  if (!iso) return '';
  return clockText(second(iso)).slice(11);
}

export function dateTimeText(iso) {
  if (!iso) return '';
  return clockText(second(iso));
}

// "9:35" (minutes and seconds), or "24:00:00" from an hour on.
export function durationText(seconds) {
  const s = Math.round(seconds);
  if (s >= 3600) return `${Math.floor(s / 3600)}:${pad(Math.floor(s / 60) % 60)}:${pad(s % 60)}`;
  return `${Math.floor(s / 60)}:${pad(s % 60)}`;
}

export function countdownText(ms) {
  const s = Math.max(0, Math.floor(ms / 1000));
  const h = Math.floor(s / 3600);
  return `${h > 0 ? `${h}:` : ''}${pad(Math.floor(s / 60) % 60)}:${pad(s % 60)}`;
}

export function degreesText(v, decimals = 0) {
  return v === null || v === undefined ? '' : `${Number(v).toFixed(decimals)}\u00B0`;
}

export function el(tag, attrs = {}, text) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  if (text !== undefined) e.textContent = text;
  return e;
}

export const SVG_NS = 'http://www.w3.org/2000/svg';

export function svgEl(tag, attrs = {}, text) {
  const e = document.createElementNS(SVG_NS, tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, String(v));
  if (text !== undefined) e.textContent = text;
  return e;
}
