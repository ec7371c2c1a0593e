// The station page: the filters, the four views and the timers that keep
// them current. Every number comes from the server's API.

import { getJSON, withQuery, clock } from './api.js';
import { clockText, countdownText, dateTimeText, isoMinute, isoSeconds, el, zone } from './format.js';
import { PassTable, nextAos } from './passes.js';
import { SkyView } from './sky.js';
import { MapView } from './map.js';
import { DetailView } from './detail.js';

const $ = (id) => document.getElementById(id);

const PASSES_REFRESH_MS = 60000;  // the window moves on with the clock
const MAP_REFRESH_MS = 15000;     // tracks, footprints, night; dots every second
const SKY_BEFORE_MS = 3600000;    // the sky's window starts an hour back, for the pass in progress

const state = {
  stations: [],
  satellites: [],
  passes: [],
  answer: null,         // the last /api/passes answer
  request: null,        // the window and filters of the table's passes
  view: 'passes',
};

let table, sky, map, detail;

function filters() {
  return {
    station: $('f-station').value,
    sat: $('f-sat').value,
    'min-el': $('f-min-el').value,
    visible: $('f-visible').checked ? '1' : '',
  };
}

function setStatus(id, text, error = false) {
  const s = $(id);
  s.textContent = text;
  s.classList.toggle('error', error);
}

// One call of an async task at a time: a tick that finds the last one
// still running is skipped.
function single(task) {
  let running = false;
  return async (...args) => {
    if (running) return;
    running = true;
    try {
      await task(...args);
    } catch (e) {
      // The view shows its own errors; a late answer for a view that is
      // gone is of no interest.
    } finally {
      running = false;
    }
  };
}

async function loadPasses() {
  const request = { from: isoMinute(clock.now()), days: $('f-days').value, ...filters() };
  const url = withQuery('/api/passes', request);
  $('passes').dataset.request = url;
  setStatus('passes-status', 'Computing the passes\u2026');
  try {
    const answer = await getJSON('/api/passes', request);
    state.passes = answer.passes;
    state.request = request;
    table.setPasses(answer.passes);
    table.markUp(clock.now());
    state.answer = answer;
    passesStatus();
    $('passes').dataset.loaded = url;
  } catch (e) {
    setStatus('passes-status', e.message, true);
  }
}

function passesStatus() {
  const a = state.answer;
  if (!a) return;
  const notes = a.notes.length ? ` ${a.notes.join(' ')}` : '';
  setStatus('passes-status', `${a.passes.length} passes from ${dateTimeText(a.from).slice(0, 16)} to ` +
    `${dateTimeText(a.to).slice(0, 16)} ${zone.name(new Date(a.from))}.${notes}`);
}

// The times of every view in the zone chosen.
function setZone(name) {
  zone.set(name);
  $('f-zone').value = zone.local ? 'local' : 'utc';
  $('clock-zone').textContent = zone.name(clock.now());
  table.rezone();
  passesStatus();
  detail.rezone();
  tickClock();
}

function tickClock() {
  const now = clock.now();
  $('clock').textContent = clockText(now);
  $('clock-zone').textContent = zone.name(now);
  const next = nextAos(state.passes, now);
  const n = $('next-aos');
  if (!state.request) return;
  if (next) {
    n.replaceChildren('Next AOS: ', el('strong', {}, next.satellite), ` over ${next.station} in `,
      el('strong', { id: 'countdown' }, countdownText(Date.parse(next.aos) - now.getTime())));
  } else {
    n.textContent = 'No pass to come in the window.';
  }
  table.markUp(now);
}

const updatePositions = single(async () => {
  if (state.view !== 'sky' && state.view !== 'map') return;
  const f = filters();
  const station = state.view === 'sky' ? $('sky-station').value : f.station || state.stations[0].station;
  const positions = await getJSON('/api/positions', { sat: f.sat, station: station || undefined });
  clock.sync(positions.time);
  if (state.view === 'sky') sky.update(positions, $('sky-station').value);
  else map.update(positions);
});

const updateSky = single(async () => {
  const now = clock.now();
  const f = filters();
  const params = {
    station: $('sky-station').value,
    from: isoMinute(new Date(now.getTime() - SKY_BEFORE_MS)),
    days: 1,
    at: isoSeconds(now),
    sat: f.sat,
    'min-el': f['min-el'],
    visible: f.visible,
  };
  // Fetched again when the station, the filters or the passes up change.
  const up = state.passes.filter((p) => p.station === params.station &&
    Date.parse(p.aos) <= now.getTime() && now.getTime() <= Date.parse(p.los)).map((p) => p.aos);
  const key = JSON.stringify([params.station, f, up, params.from.slice(0, 13)]);
  await sky.show(params, key);
});

// The satellites whose tracks the map draws: the one chosen, or those of
// the passes in progress and of the next few (all others are dots).
const MAP_TRACKED = 6;
function trackedSatellites(now) {
  const f = filters();
  if (f.sat) return [f.sat];
  const t = now.getTime();
  const names = [];
  const add = (name) => {
    if (!names.includes(name) && names.length < MAP_TRACKED) names.push(name);
  };
  for (const p of state.passes) if (Date.parse(p.aos) <= t && t <= Date.parse(p.los) && !p.flags.includes('always-up')) add(p.satellite);
  for (const p of state.passes) if (Date.parse(p.aos) > t) add(p.satellite);
  if (names.length === 0 && state.satellites.length) add(state.satellites[0].satellite);
  return names;
}

const updateMap = single(async () => {
  const f = filters();
  const now = clock.now();
  await map.show({ t: isoSeconds(now), sat: trackedSatellites(now), station: f.station });
});

function selectTab(name, focus = false) {
  state.view = name;
  for (const v of ['passes', 'sky', 'map', 'detail']) {
    const tab = $(`tab-${v}`);
    const on = v === name;
    tab.setAttribute('aria-selected', on ? 'true' : 'false');
    tab.tabIndex = on ? 0 : -1;
    $(`view-${v}`).hidden = !on;
    if (on && focus) tab.focus();
  }
  if (name === 'sky') updateSky().then(updatePositions);
  if (name === 'map') updateMap().then(updatePositions);
}

function setupTabs() {
  const names = ['passes', 'sky', 'map', 'detail'];
  for (const v of names) $(`tab-${v}`).addEventListener('click', () => selectTab(v));
  $('view-passes').parentElement.previousElementSibling.addEventListener('keydown', (e) => {
    const usable = names.filter((v) => !$(`tab-${v}`).disabled);
    const i = usable.indexOf(state.view);
    let j = null;
    if (e.key === 'ArrowRight') j = (i + 1) % usable.length;
    else if (e.key === 'ArrowLeft') j = (i - 1 + usable.length) % usable.length;
    else if (e.key === 'Home') j = 0;
    else if (e.key === 'End') j = usable.length - 1;
    if (j === null) return;
    e.preventDefault();
    selectTab(usable[j], true);
  });
}

function fillSelect(select, names) {
  for (const n of names) select.appendChild(el('option', { value: n }, n));
}

// Filters given in the page's address (?station=...&min-el=...) are
// taken as the first choice.
function filtersFromAddress() {
  const q = new URLSearchParams(window.location.search);
  const set = (id, name) => {
    if (q.has(name)) $(id).value = q.get(name);
  };
  set('f-station', 'station');
  set('f-sat', 'sat');
  set('f-min-el', 'min-el');
  set('f-days', 'days');
  if (q.get('visible') === '1') $('f-visible').checked = true;
  if (q.has('station')) $('sky-station').value = q.get('station');
  if (q.get('zone') === 'local') setZone('local');
}

async function start() {
  table = new PassTable($('passes'), (pass) => {
    $('tab-detail').disabled = false;
    selectTab('detail');
    detail.show(pass, { from: state.request.from, days: state.request.days,
      'min-el': state.request['min-el'], visible: state.request.visible });
  });
  sky = new SkyView($('sky-picture'), $('sky-up'), $('rotator'));
  map = new MapView($('map-picture'));
  detail = new DetailView({ title: $('detail-title'), facts: $('detail-facts'), picture: $('detail-picture'),
    table: $('track'), status: $('track-status'), freq: $('t-freq'), step: $('t-step') });
  setupTabs();
  $('detail-back').addEventListener('click', () => selectTab('passes', true));
  $('view-detail').addEventListener('keydown', (e) => {
    if (e.key === 'Escape') selectTab('passes', true);
  });
  $('track-form').addEventListener('submit', (e) => {
    e.preventDefault();
    if (detail.pass) detail.showTrack();
  });
  $('filters').addEventListener('submit', (e) => e.preventDefault());
  $('filters').addEventListener('change', () => {
    loadPasses();
    if (state.view === 'sky') updateSky();
    if (state.view === 'map') updateMap();
  });
  $('sky-station').addEventListener('change', () => updateSky().then(updatePositions));
  $('f-zone').addEventListener('change', () => setZone($('f-zone').value));

  try {
    const [stations, satellites, positions] = await Promise.all([
      getJSON('/api/stations'), getJSON('/api/satellites'), getJSON('/api/positions')]);
    clock.sync(positions.time);
    state.stations = stations.stations;
    state.satellites = satellites.satellites;
  } catch (e) {
    setStatus('passes-status', `The server did not answer: ${e.message}`, true);
    return;
  }
  fillSelect($('f-station'), state.stations.map((s) => s.station));
  fillSelect($('sky-station'), state.stations.map((s) => s.station));
  fillSelect($('f-sat'), state.satellites.map((s) => s.satellite));
  filtersFromAddress();
  await loadPasses();
  tickClock();
  setInterval(tickClock, 1000);
  setInterval(updatePositions, 1000);
  setInterval(loadPasses, PASSES_REFRESH_MS);
  setInterval(() => {
    if (state.view === 'map') updateMap();
    if (state.view === 'sky') updateSky();
  }, MAP_REFRESH_MS);
  document.body.dataset.ready = '1';
}

start();
