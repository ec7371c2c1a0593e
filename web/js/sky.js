// The sky now over one station: the server's sky plot of the pass in
// progress and the next one, with the satellites above the horizon drawn
// where they are, every second, and where the rotator points, as its
// daemon reports it to the server (vxpass serve --rotctld).

import { getSVG } from './api.js';
import { degreesText, el, svgEl } from './format.js';

// A sky plot without its table (the page lists the passes itself): the
// picture is cut to what lies above the table. The plot must be shown.
export function cropTable(svg) {
  const table = svg.querySelector('g.table');
  if (!table) return;
  const top = table.getBBox().y;
  let bottom = 0;
  for (const child of svg.children) {
    if (child === table || typeof child.getBBox !== 'function') continue;
    const b = child.getBBox();
    if (b.height > 0 && b.y + b.height < top) bottom = Math.max(bottom, b.y + b.height);
  }
  const width = Number(svg.getAttribute('width'));
  if (bottom > 0 && width > 0) {
    svg.setAttribute('viewBox', `0 0 ${width} ${Math.ceil(bottom + 8)}`);
    svg.setAttribute('height', String(Math.ceil(bottom + 8)));
  }
}

export class SkyView {
  constructor(picture, upTable, rotatorText) {
    this.picture = picture;
    this.upTable = upTable;
    this.rotatorText = rotatorText;
    this.svg = null;
    this.layer = null;
    this.key = null;
  }

  // Puts the plot of `params` (station, window, at=now) in place; `key`
  // tells when it must be fetched again.
  async show(params, key) {
    if (key === this.key && this.svg) return;
    const svg = await getSVG('/api/sky.svg', params);
    this.key = key;
    this.svg = svg;
    svg.setAttribute('role', 'img');
    svg.setAttribute('aria-label', `The sky over ${params.station}`);
    this.picture.replaceChildren(svg);
    this.layer = svgEl('g', { class: 'live' });
    svg.appendChild(this.layer);
    cropTable(svg);
  }

  // The chart's projection, as the plot states it: the horizon is the
  // ring of elevation 0 about the zenith, the radius proportional to the
  // zenith distance, north up and east right.
  project(az, elev) {
    const ring = this.svg && this.svg.querySelector('#ring-0');
    if (!ring) return null;
    const cx = Number(ring.getAttribute('cx'));
    const cy = Number(ring.getAttribute('cy'));
    const r = Number(ring.getAttribute('r')) * (90 - Math.min(90, elev)) / 90;
    const a = az * Math.PI / 180;
    return { x: cx + r * Math.sin(a), y: cy - r * Math.cos(a) };
  }

  // The colours of the satellites whose passes the plot draws, by name
  // (each pass's tooltip starts "#N NAME").
  drawnColours() {
    const colours = new Map();
    if (!this.svg) return colours;
    for (const g of this.svg.querySelectorAll('g.pass')) {
      const title = g.querySelector('title');
      const m = title ? /^#\d+ (.*?)(: .*)?$/.exec(title.textContent) : null;
      if (m) colours.set(m[1], g.getAttribute('stroke'));
    }
    return colours;
  }

  // Draws the positions of /api/positions for `station`: a dot for each
  // satellite above the horizon, in its pass's colour where the plot
  // draws its pass (and names it); the others are named beside the dot.
  update(positions, station) {
    const body = this.upTable.tBodies[0];
    body.replaceChildren();
    if (this.layer) this.layer.replaceChildren();
    const drawn = this.drawnColours();
    for (const s of positions.satellites) {
      const v = (s.views || []).find((w) => w.station === station);
      if (!v || v.el < 0) continue;
      const tr = el('tr', { 'data-satellite': s.satellite });
      tr.append(el('td', {}, s.satellite), el('td', { class: 'num' }, degreesText(v.az, 1)),
        el('td', { class: 'num' }, degreesText(v.el, 1)), el('td', { class: 'num' }, `${Math.round(v.range_km)} km`));
      body.appendChild(tr);
      const p = this.project(v.az, v.el);
      if (!p || !this.layer) continue;
      const g = svgEl('g', { class: 'live-sat', 'data-satellite': s.satellite });
      g.appendChild(svgEl('title', {}, `${s.satellite}: az ${v.az.toFixed(1)}\u00B0, el ${v.el.toFixed(1)}\u00B0`));
      const colour = drawn.get(s.satellite);
      g.appendChild(svgEl('circle', { class: 'live-dot', cx: p.x.toFixed(2), cy: p.y.toFixed(2), r: 5.5,
        fill: colour || '#1f2328' }));
      if (!colour) {
        g.appendChild(svgEl('text', { class: 'live-label', x: (p.x + 8).toFixed(2), y: (p.y - 7).toFixed(2) },
          s.satellite));
      }
      this.layer.appendChild(g);
    }
    if (body.rows.length === 0) {
      const tr = el('tr');
      tr.appendChild(el('td', { colspan: '4' }, 'None now.'));
      body.appendChild(tr);
    }
    const rot = positions.rotator;
    this.rotatorText.classList.toggle('error', Boolean(rot && rot.az === null));
    if (rot && rot.az === null) {
      this.rotatorText.textContent = `${rot.daemon}: ${rot.error}`;
    } else if (rot) {
      this.rotatorText.textContent = `Az ${rot.az.toFixed(1)}\u00B0, El ${rot.el.toFixed(1)}\u00B0 (${rot.daemon})`;
      const p = this.project(rot.az, rot.el);
      if (p && this.layer) {
        const g = svgEl('g', { class: 'rotator-mark' });
        g.appendChild(svgEl('title', {}, 'The rotator'));
        g.appendChild(svgEl('circle', { cx: p.x.toFixed(2), cy: p.y.toFixed(2), r: 9 }));
        g.appendChild(svgEl('path', { d: `M${p.x - 13},${p.y}H${p.x + 13}M${p.x},${p.y - 13}V${p.y + 13}` }));
        this.layer.appendChild(g);
      }
    } else {
      this.rotatorText.textContent = 'None: vxpass serve --rotctld HOST[:PORT] shows where it points.';
    }
  }
}
