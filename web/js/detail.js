// A pass's detail: its facts, its track on the sky (the server's sky plot
// of that pass alone), its visible part and its pointing track with the
// Doppler-shifted downlink of a frequency.

import { getJSON, getSVG } from './api.js';
import { cropTable } from './sky.js';
import { dateTimeText, timeText, degreesText, durationText, el, zone } from './format.js';

const TRACK_COLUMNS = [
  { key: 'time', label: () => `Time (${zone.name()})`, text: (r) => timeText(r.time) },
  { key: 'event', label: 'Event', text: (r) => r.event.toUpperCase() },
  { key: 'az', label: 'Az', num: true, text: (r) => degreesText(r.az, 1) },
  { key: 'el', label: 'El', num: true, text: (r) => degreesText(r.el, 1) },
  { key: 'range_km', label: 'Range (km)', num: true, text: (r) => r.range_km.toFixed(1) },
  { key: 'range_rate_km_s', label: 'Rate (km/s)', num: true, text: (r) => r.range_rate_km_s.toFixed(3) },
  { key: 'sunlit', label: 'Sunlit', text: (r) => r.sunlit },
  { key: 'downlink_hz', label: 'Downlink (Hz)', num: true, text: (r) => String(r.downlink_hz) },
];

export class DetailView {
  constructor(parts) {
    Object.assign(this, parts);  // title, facts, picture, table, status, freq, step
    this.pass = null;
    this.window = null;
  }

  // The pass and the window it was found in (the same request finds it again).
  async show(pass, windowParams) {
    this.pass = pass;
    this.window = windowParams;
    this.answer = null;
    this.title.textContent = `${pass.satellite} over ${pass.station}`;
    this.renderFacts();
    this.title.focus();
    await Promise.all([this.showPicture(), this.showTrack()]);
  }

  // The facts and the track table again, in the zone now shown.
  rezone() {
    if (!this.pass) return;
    this.renderFacts();
    if (this.answer) this.renderTrack();
  }

  renderFacts() {
    const pass = this.pass;
    this.facts.replaceChildren();
    const fact = (name, value) => {
      const d = el('div');
      d.append(el('dt', {}, name), el('dd', {}, value));
      this.facts.appendChild(d);
    };
    fact('AOS', `${dateTimeText(pass.aos)} ${zone.name(new Date(pass.aos))} at ${degreesText(pass.aos_az)}`);
    fact('Culmination', `${timeText(pass.tca)}, ${degreesText(pass.tca_el, 1)} high at ${degreesText(pass.tca_az)}`);
    fact('LOS', `${timeText(pass.los)} at ${degreesText(pass.los_az)}`);
    fact('Duration', durationText(pass.duration_s));
    fact('Sunlit', `${Math.round(pass.sunlit_fraction * 100)}% of the pass`);
    fact('Visible', pass.visible_start
      ? `${timeText(pass.visible_start)}\u2013${timeText(pass.visible_end)} (sunlit in a dark sky)`
      : 'no: never sunlit while the sky is dark');
    if (pass.flags.length) fact('Flags', pass.flags.join(', '));
  }

  params() {
    return { ...this.window, sat: this.pass.satellite, station: this.pass.station, aos: this.pass.aos };
  }

  async showPicture() {
    try {
      const svg = await getSVG('/api/sky.svg', this.params());
      svg.setAttribute('role', 'img');
      svg.setAttribute('aria-label', `The track of ${this.pass.satellite} on the sky`);
      this.picture.replaceChildren(svg);
      cropTable(svg);
    } catch (e) {
      this.picture.replaceChildren(el('p', { class: 'status error' }, e.message));
    }
  }

  async showTrack() {
    const freq = this.freq.value.trim();
    this.status.classList.remove('error');
    this.status.textContent = 'Computing the track\u2026';
    let answer;
    try {
      answer = await getJSON('/api/track', { ...this.params(), step: this.step.value, freq });
    } catch (e) {
      this.status.textContent = e.message;
      this.status.classList.add('error');
      return;
    }
    this.answer = answer;
    this.freqShown = freq;
    this.stepShown = this.step.value;
    this.renderTrack();
  }

  renderTrack() {
    const answer = this.answer;
    const freq = this.freqShown;
    const columns = TRACK_COLUMNS.filter((c) => c.key !== 'downlink_hz' || freq !== '');
    const head = this.table.tHead.rows[0];
    head.replaceChildren(...columns.map((c) => el('th', { scope: 'col', class: c.num ? 'num' : '' },
      typeof c.label === 'function' ? c.label() : c.label)));
    const body = this.table.tBodies[0];
    body.replaceChildren();
    const vs = this.pass.visible_start ? Date.parse(this.pass.visible_start) : null;
    const ve = this.pass.visible_end ? Date.parse(this.pass.visible_end) : null;
    for (const r of answer.rows) {
      const t = Date.parse(r.time);
      const tr = el('tr', { 'data-time': r.time });
      if (vs !== null && t >= vs && t <= ve) tr.classList.add('visible');
      if (r.event) tr.classList.add('event');
      for (const c of columns) tr.appendChild(el('td', c.num ? { class: 'num' } : {}, c.text(r)));
      body.appendChild(tr);
    }
    this.status.textContent = `${answer.rows.length} rows every ${this.stepShown} s` +
      (freq ? `; downlink of ${freq} MHz shifted by the range rate` : '') +
      (vs !== null ? '; the visible part is shaded' : '');
  }
}
