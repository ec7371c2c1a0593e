// The world map: the server's picture (land, night, ground tracks,
// footprints, stations), with each satellite's dot moved to where it is
// every second.

import { getSVG } from './api.js';
import { svgEl } from './format.js';

export class MapView {
  constructor(picture) {
    this.picture = picture;
    this.svg = null;
    this.layer = null;
  }

  async show(params) {
    const svg = await getSVG('/api/map.svg', params);
    svg.setAttribute('role', 'img');
    svg.setAttribute('aria-label', 'World map of the satellites and stations');
    this.svg = svg;
    this.picture.replaceChildren(svg);
    // Inside the map's own frame, whose user units are degrees: x is the
    // longitude, y minus the latitude.
    const area = svg.querySelector('svg.map-area');
    this.layer = svgEl('g', { class: 'live' });
    if (area) area.appendChild(this.layer);
    else this.layer = null;
  }

  // Dots at the positions of /api/positions, coloured as the picture
  // colours the satellite's tracks (a satellite the picture has no track
  // of is dark grey).
  update(positions) {
    if (!this.layer) return;
    this.layer.replaceChildren();
    const colours = new Map();
    for (const g of this.svg.querySelectorAll('g.satellite-geometry')) {
      const title = g.querySelector('title');
      if (title) colours.set(title.textContent, g.getAttribute('stroke'));
    }
    positions.satellites.forEach((s) => {
      if (s.lat === null || s.lon === null) return;
      const colour = colours.get(s.satellite) || '#3b434c';
      const g = svgEl('g', { class: 'map-sat', 'data-satellite': s.satellite });
      g.appendChild(svgEl('title', {}, `${s.satellite}${s.sunlit === false ? ' (in shadow)' : ''}`));
      g.appendChild(svgEl('circle', { class: 'map-dot', cx: s.lon.toFixed(3), cy: (-s.lat).toFixed(3), r: 2.4,
        fill: s.sunlit === false ? '#ffffff' : colour, stroke: s.sunlit === false ? colour : '#ffffff' }));
      this.layer.appendChild(g);
    });
  }
}
