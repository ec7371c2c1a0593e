// The table of coming passes: the columns of the planner's report,
// sortable by any of them, a row chosen by click or Enter.

import { dateTimeText, timeText, degreesText, durationText, el, zone } from './format.js';

// The columns: the report's names, shown as its table shows them.
export const COLUMNS = [
  { key: 'satellite', label: 'Satellite', text: (p) => p.satellite },
  { key: 'station', label: 'Station', text: (p) => p.station },
  { key: 'aos', label: () => `AOS (${zone.name()})`, text: (p) => dateTimeText(p.aos) },
  { key: 'aos_az', label: 'Az', num: true, text: (p) => degreesText(p.aos_az) },
  { key: 'tca', label: 'Culmination', text: (p) => timeText(p.tca) },
  { key: 'tca_el', label: 'El', num: true, text: (p) => degreesText(p.tca_el) },
  { key: 'tca_az', label: 'Az', num: true, text: (p) => degreesText(p.tca_az) },
  { key: 'los', label: 'LOS', text: (p) => timeText(p.los) },
  { key: 'los_az', label: 'Az', num: true, text: (p) => degreesText(p.los_az) },
  { key: 'duration_s', label: 'Duration', num: true, text: (p) => durationText(p.duration_s) },
  { key: 'sunlit_fraction', label: 'Sunlit', num: true, text: (p) => `${Math.round(p.sunlit_fraction * 100)}%` },
  { key: 'visible_start', label: 'Visible',
    text: (p) => (p.visible_start ? `${timeText(p.visible_start)}\u2013${timeText(p.visible_end)}` : '') },
  { key: 'flags', label: 'Flags', text: (p) => p.flags.join(' ') },
];

const labelOf = (c) => (typeof c.label === 'function' ? c.label() : c.label);

function compare(a, b) {
  if (a === b) return 0;
  if (a === null || a === undefined) return 1;
  if (b === null || b === undefined) return -1;
  if (Array.isArray(a)) return compare(a.join(' '), b.join(' '));
  return a < b ? -1 : 1;
}

export class PassTable {
  constructor(table, onChoose) {
    this.table = table;
    this.onChoose = onChoose;
    this.passes = [];
    this.sortKey = null;   // null: the server's order (by AOS)
    this.sortDir = 1;
    this.selected = null;
    this.buildHead();
    table.tBodies[0].addEventListener('click', (e) => this.choose(e.target.closest('tr')));
    table.tBodies[0].addEventListener('keydown', (e) => {
      const row = e.target.closest('tr');
      if (!row) return;
      if (e.key === 'Enter' || e.key === ' ') {
        e.preventDefault();
        this.choose(row);
      } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        const next = e.key === 'ArrowDown' ? row.nextElementSibling : row.previousElementSibling;
        if (next) next.focus();
      }
    });
  }

  buildHead() {
    const tr = this.table.tHead.rows[0];
    COLUMNS.forEach((c, i) => {
      const th = el('th', { scope: 'col', class: c.num ? 'num' : '', 'data-key': c.key });
      const b = el('button', { type: 'button' }, labelOf(c));
      b.addEventListener('click', () => this.sortBy(i));
      th.appendChild(b);
      tr.appendChild(th);
    });
  }

  // The headings and cells again, in the zone now shown.
  rezone() {
    const heads = this.table.tHead.rows[0].cells;
    COLUMNS.forEach((c, i) => { heads[i].firstChild.textContent = labelOf(c); });
    this.render();
  }

  sortBy(i) {
    const key = COLUMNS[i].key;
    this.sortDir = this.sortKey === key ? -this.sortDir : 1;
    this.sortKey = key;
    for (const th of this.table.tHead.rows[0].cells) {
      th.removeAttribute('aria-sort');
      if (th.dataset.key === key) th.setAttribute('aria-sort', this.sortDir > 0 ? 'ascending' : 'descending');
    }
    this.render();
  }

  setPasses(passes) {
    this.passes = passes.map((p, i) => ({ ...p, order: i }));
    this.render();
  }

  ordered() {
    const rows = [...this.passes];
    if (this.sortKey) {
      const k = this.sortKey;
      rows.sort((a, b) => this.sortDir * compare(a[k], b[k]) || a.order - b.order);
    }
    return rows;
  }

  render() {
    const body = this.table.tBodies[0];
    const focused = document.activeElement && body.contains(document.activeElement)
      ? document.activeElement.dataset.key : null;
    body.replaceChildren();
    for (const p of this.ordered()) {
      const key = `${p.satellite}|${p.station}|${p.aos}`;
      const tr = el('tr', { tabindex: '0', 'data-key': key, 'data-satellite': p.satellite,
        'data-station': p.station, 'data-aos': p.aos, 'data-los': p.los });
      tr.pass = p;
      if (this.selected === key) tr.classList.add('selected');
      for (const c of COLUMNS) {
        const td = el('td', c.num ? { class: 'num' } : {});
        if (c.key === 'flags') {
          for (const f of p.flags) td.appendChild(el('span', { class: 'flag' }, f));
        } else {
          td.textContent = c.text(p);
        }
        tr.appendChild(td);
      }
      body.appendChild(tr);
      if (focused === key) tr.focus();
    }
  }

  // Marks the passes up at `now` (a Date).
  markUp(now) {
    const t = now.getTime();
    for (const tr of this.table.tBodies[0].rows) {
      const up = Date.parse(tr.dataset.aos) <= t && t <= Date.parse(tr.dataset.los);
      tr.classList.toggle('up', up);
    }
  }

  choose(row) {
    if (!row || !row.pass) return;
    this.selected = row.dataset.key;
    for (const tr of this.table.tBodies[0].rows) tr.classList.toggle('selected', tr === row);
    this.onChoose(row.pass);
  }
}

// The next AOS after `now` among the passes (null when none).
export function nextAos(passes, now) {
  let best = null;
  for (const p of passes) {
    const t = Date.parse(p.aos);
    if (t > now.getTime() && (best === null || t < Date.parse(best.aos))) best = p;
  }
  return best;
}
