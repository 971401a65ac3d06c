// SPDX-License-Identifier: MIT
// Varnel's demo front-end: shows which window it is in, lets you try every command with its
// result or error, logs every event, and hosts the feature panels.
import { el } from '/js/dom.js';
import { panels } from '/panels/index.js';

const varnel = window.varnel;
const params = new URLSearchParams(location.search);
const view = location.pathname === '/at.html' ? 'at' : (params.get('view') === 'feed' ? 'feed' : 'main');
document.body.classList.add(`view-${view === 'at' ? 'at-aim' : view}`);
const root = document.getElementById('app');

export const EVENT_NAMES = [
  'toggle-visibility', 'toggle-click-through', 'toggle-listener', 'toggle-feed-lock', 'toggle-at-aim',
  'kill-event', 'match-reset', 'crcon-res', 'red-mil', 'red-mil-state', 'feed-lock-changed', 'at-rmb',
  'numpad-enter', 'numpad-digit', 'numpad-walk', 'numpad-clear', 'at-set-enabled', 'crcon-req',
];

// Commands with example arguments; the console accepts any name, so unknown ones can be tried too.
const COMMANDS = {
  set_crcon_config: { config: { url: 'http://127.0.0.1:8010', my_player_id: '', my_player_name: '' } },
  start_live_feed: {}, stop_live_feed: {}, get_live_feed_status: {},
  set_feed_locked: { locked: true }, get_feed_locked: {},
  set_red_mil_auto: { enabled: true }, get_red_mil_auto: {}, read_red_mil_now: {},
  open_url: { url: 'https://example.org/?a=1&b=2' },
  load_app_config: {}, save_app_config: { config: { theme: 'dark' } },
};


function show(out, ok, value) {
  out.className = `out ${ok ? 'ok' : 'err'}`;
  out.textContent = ok ? JSON.stringify(value, null, 1) : String(value);
}

function log(text) {
  const events = document.getElementById('events');
  if (!events) return;
  events.prepend(el('div', {}, `${new Date().toLocaleTimeString()}  ${text}`));
  while (events.childElementCount > 200) events.lastChild.remove();
}

function commandConsole() {
  const select = el('select', {}, ...Object.keys(COMMANDS).map((name) => el('option', { value: name }, name)));
  const args = el('textarea', {});
  const out = el('div', { class: 'out dim' }, 'result appears here');
  const fill = () => { args.value = JSON.stringify(COMMANDS[select.value] ?? {}, null, 1); };
  select.addEventListener('change', fill);
  fill();
  const run = async () => {
    let parsed;
    try { parsed = JSON.parse(args.value || '{}'); } catch (error) { return show(out, false, `bad JSON: ${error.message}`); }
    try { show(out, true, await varnel.invoke(select.value, parsed)); } catch (error) { show(out, false, error); }
  };
  return el('section', {}, el('h2', {}, 'Commands'), el('div', { class: 'row' }, select, el('button', { onclick: run }, 'Invoke')), args, out);
}

function windowControls() {
  const out = el('div', { class: 'out dim' });
  const act = (label, action) => async () => {
    try { show(out, true, await varnel.getWindow(label)[action]()); } catch (error) { show(out, false, error); }
  };
  const buttons = [];
  for (const label of ['feed', 'at-aim']) {
    buttons.push(el('button', { onclick: act(label, 'show') }, `show ${label}`));
    buttons.push(el('button', { onclick: act(label, 'hide') }, `hide ${label}`));
  }
  buttons.push(el('button', { onclick: act('main', 'minimize') }, 'minimize main'));
  buttons.push(el('button', { onclick: async () => {
    try { await varnel.window.setSize({ width: 10, height: 10 }); } catch (error) { show(out, false, error); }
  } }, 'try resizing (refused)'));
  return el('section', {}, el('h2', {}, 'Windows'), el('div', { class: 'row' }, ...buttons), out);
}

function eventLog() {
  const emitName = el('input', { value: 'demo-event', size: 12 });
  const emit = () => varnel.emit(emitName.value, { from: view, at: Date.now() }).catch((error) => log(`emit failed: ${error}`));
  return el('section', {}, el('h2', {}, 'Events'),
    el('div', { class: 'row' }, emitName, el('button', { onclick: emit }, 'emit to every page')),
    el('div', { id: 'events' }));
}

// The demo plays the simulated match from the start (scripts/demo.sh runs it on port 8010), so
// the feed overlay has kills to show without any server of the user's own.
async function playSimulatedMatch() {
  try {
    await varnel.invoke('set_crcon_config', { config: COMMANDS.set_crcon_config.config });
    await varnel.invoke('start_live_feed');
    await varnel.getWindow('feed').show();
    log('demo: live feed started on the simulated CRCON server');
  } catch (error) {
    log(`demo: simulated CRCON server not reachable (${error})`);
  }
}

async function start() {
  if (!varnel) {
    root.append(el('p', { class: 'err' }, 'No native bridge here: this page is not running inside Varnel.'));
    return;
  }
  const ctx = { varnel, view, log };
  if (view === 'main') {
    const label = await varnel.window.label().catch(() => '?');
    root.append(el('header', {}, el('h1', {}, 'Varnel'), el('span', { class: 'tag' }, `demo front-end \u00b7 window "${label}"`)));
    const body = el('main', {});
    root.append(body);
    body.append(commandConsole(), windowControls());
    for (const panel of panels) {
      if (typeof panel.main === 'function') {
        const section = el('section', {});
        body.append(section);
        panel.main(section, ctx);
      }
    }
    body.append(eventLog());
    for (const name of [...EVENT_NAMES, 'demo-event']) {
      varnel.listen(name, (payload) => log(`${name}  ${JSON.stringify(payload)}`));
    }
    playSimulatedMatch();
  } else {
    const body = el('div', { class: `${view}-view` });
    root.append(body);
    for (const panel of panels) {
      if (typeof panel[view] === 'function') panel[view](body, ctx);
    }
  }
}

start();
