// SPDX-License-Identifier: MIT
// CRCON link: connection settings, start/stop/status of the live feed, the two proxied endpoints,
// and (in the feed view) the live kill feed with match resets. Start the simulated server with
//   python3 tools/fake_crcon/fake_crcon.py --port 8010 --match
// and keep the default address below.

import { el } from '/js/dom.js';

function field(label, input) {
  return el('label', {}, `${label} `, input);
}

export function main(root, { varnel, log }) {
  const url = el('input', { type: 'text', value: 'http://127.0.0.1:8010', size: '24' });
  const myId = el('input', { type: 'text', value: '', size: '20', placeholder: 'player id' });
  const myName = el('input', { type: 'text', value: 'Baker', size: '14', placeholder: 'in-game name' });
  const result = el('div', { class: 'out dim' }, '—');
  const status = el('pre', { class: 'out dim' }, 'status: —');
  const replies = el('pre', { class: 'out dim' }, 'crcon-res: —');

  const show = (ok, text) => {
    result.className = `out ${ok ? 'ok' : 'err'}`;
    result.textContent = text;
  };
  const run = (command, args) => async () => {
    try {
      const value = await varnel.invoke(command, args ? args() : {});
      show(true, `${command}: ${JSON.stringify(value)}`);
    } catch (error) {
      show(false, `${command} failed: ${error}`);
    }
    refresh();
  };
  const refresh = async () => {
    try {
      const s = await varnel.invoke('get_live_feed_status');
      status.className = `out ${s.last_error ? 'err' : s.connected ? 'ok' : 'dim'}`;
      status.textContent = `status: ${JSON.stringify(s, null, 1)}`;
    } catch (error) {
      status.textContent = `status failed: ${error}`;
    }
  };
  const config = () => ({ config: { url: url.value, my_player_id: myId.value, my_player_name: myName.value } });

  let next = 1;
  const request = (endpoint) => () => {
    const id = `req-${next++}`;
    varnel.emit('crcon-req', { id, url: url.value, endpoint });
    log(`crcon-req ${id} ${endpoint}`);
  };
  varnel.listen('crcon-res', (reply) => {
    replies.className = `out ${reply.ok ? 'ok' : 'err'}`;
    const body = reply.ok ? JSON.stringify(reply.json).slice(0, 400) : reply.error;
    replies.textContent = `crcon-res ${reply.id}: ${reply.ok ? 'ok' : 'error'}\n${body}`;
  });
  varnel.listen('kill-event', (kill) => log(`kill-event ${kill.killer_name} → ${kill.victim_name} (${kill.weapon})`));
  varnel.listen('match-reset', () => log('match-reset'));
  setInterval(refresh, 2000);

  root.append(
    el('h2', {}, 'CRCON link'),
    el('div', { class: 'row' }, field('address', url), field('my id', myId), field('my name', myName)),
    el('div', { class: 'row' },
      el('button', { onclick: run('set_crcon_config', config) }, 'set_crcon_config'),
      el('button', { onclick: run('start_live_feed') }, 'start_live_feed'),
      el('button', { onclick: run('stop_live_feed') }, 'stop_live_feed'),
      el('button', { onclick: refresh }, 'get_live_feed_status')),
    result,
    status,
    el('div', { class: 'row' },
      el('button', { onclick: request('get_public_info') }, 'crcon-req get_public_info'),
      el('button', { onclick: request('get_live_game_stats') }, 'crcon-req get_live_game_stats'),
      el('button', { onclick: request('get_players') }, 'crcon-req get_players (refused)')),
    replies,
  );
  refresh();
}

export function feed(root, { varnel }) {
  const list = el('ol', { class: 'kill-feed', reversed: '' });
  const add = (node) => {
    list.prepend(node);
    while (list.children.length > 30) list.lastChild.remove();
  };
  varnel.listen('kill-event', (kill) => {
    const time = new Date(kill.ts * 1000).toLocaleTimeString();
    const cls = kill.is_me_victim ? 'err' : kill.is_me_killer ? 'ok' : '';
    add(el('li', { class: cls },
      `${time}  ${kill.killer_name} [${kill.weapon}] ${kill.victim_name}${kill.is_teamkill ? '  (team kill)' : ''}`));
  });
  varnel.listen('match-reset', () => add(el('li', { class: 'dim' }, '— new match —')));
  // The list has the space below the window's top strip to itself; the oldest lines are cut off.
  root.append(el('div', { class: 'feed-body' }, list));
}
