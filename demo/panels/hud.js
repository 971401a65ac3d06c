// SPDX-License-Identifier: MIT
// Red-mil reader: switch automatic reading, take a reading now, and watch "red-mil-state" and
// "red-mil" (keypad presses trigger those readings) as they arrive.

import { el } from '/js/dom.js';

function describe(reading) {
  const value = reading.value === null ? '—' : String(reading.value);
  return `${value}  (${reading.status})${reading.words ? `\nwords: ${reading.words}` : ''}`;
}

export function main(root, { varnel, log }) {
  const auto = el('input', { type: 'checkbox' });
  const state = el('span', { class: 'dim' }, 'state: (none yet)');
  const now = el('div', { class: 'out dim' }, 'read now: —');
  const last = el('div', { class: 'out dim' }, 'last "red-mil": —');

  const refreshAuto = async () => {
    try { auto.checked = await varnel.invoke('get_red_mil_auto'); } catch (error) { state.textContent = `error: ${error}`; }
  };
  auto.addEventListener('change', async () => {
    try { await varnel.invoke('set_red_mil_auto', { enabled: auto.checked }); } catch (error) { state.textContent = `error: ${error}`; }
    refreshAuto();
  });
  const readNow = async () => {
    const started = performance.now();
    try {
      const reading = await varnel.invoke('read_red_mil_now');
      now.className = `out ${reading.value === null ? 'err' : 'ok'}`;
      now.textContent = `read now: ${describe(reading)}  [${Math.round(performance.now() - started)} ms]`;
    } catch (error) {
      now.className = 'out err';
      now.textContent = `read now failed: ${error}`;
    }
  };

  varnel.listen('red-mil-state', (payload) => {
    state.className = payload === 'ready' ? 'ok' : payload === 'off' ? 'dim' : 'err';
    state.textContent = `state: ${payload}`;
  });
  varnel.listen('red-mil', (reading) => {
    last.className = `out ${reading.value === null ? 'err' : 'ok'}`;
    last.textContent = `last "red-mil": ${describe(reading)}`;
    log?.(`red-mil ${reading.value} ${reading.status}`);
  });
  // The demo turns the reader on at start and reads every few seconds while it is on, so that the
  // panel shows what it makes of the fake game's HUD (readings are refused while the reader is off).
  varnel.invoke('set_red_mil_auto', { enabled: true }).catch(() => {}).then(refreshAuto).then(readNow);
  setInterval(() => { if (auto.checked) readNow(); }, 5000);

  root.append(
    el('h2', {}, 'Red-mil reader'),
    el('div', { class: 'row' }, el('label', {}, auto, ' automatic reading'), state,
      el('button', { onclick: readNow }, 'Read now')),
    now, last,
    el('div', { class: 'dim' }, 'Keypad digits, ±25/±100 steps and Enter also take a reading, sent as "red-mil".'));
}
