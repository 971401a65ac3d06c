// SPDX-License-Identifier: MIT
// Overlay input: lock or unlock the kill-feed overlay, switch the AT-aim right-button watcher,
// and watch keypad and shortcut events as they arrive (from any program that has the focus).

import { el } from '/js/dom.js';

const KEYPAD_EVENTS = ['numpad-digit', 'numpad-walk', 'numpad-enter', 'numpad-clear'];
const SHORTCUT_EVENTS = {
  'toggle-visibility': 'Ctrl+Q', 'toggle-click-through': 'Ctrl+Tab', 'toggle-listener': 'Ctrl+Shift+N',
  'toggle-feed-lock': 'Ctrl+F', 'toggle-at-aim': 'Ctrl+B',
};

function stamp() {
  return new Date().toLocaleTimeString();
}

export function main(root, { varnel, log }) {
  const locked = el('input', { type: 'checkbox' });
  const lockState = el('span', { class: 'dim' }, 'feed: ?');
  const atOn = el('input', { type: 'checkbox' });
  const rmb = el('span', { class: 'dim' }, 'right button: (watcher off)');
  const keypad = el('div', { class: 'out dim' }, 'last keypad event: —');
  const shortcut = el('div', { class: 'out dim' }, 'last shortcut: —');

  const showLock = (value) => {
    locked.checked = value;
    lockState.className = value ? 'dim' : 'ok';
    lockState.textContent = value ? 'feed locked: clicks pass through' : 'feed unlocked: grab its top strip';
  };
  const refreshLock = async () => {
    try { showLock(await varnel.invoke('get_feed_locked')); } catch (error) { lockState.textContent = `error: ${error}`; }
  };
  locked.addEventListener('change', async () => {
    try {
      await varnel.invoke('set_feed_locked', { locked: locked.checked });
    } catch (error) {
      lockState.className = 'err';
      lockState.textContent = `set_feed_locked failed: ${error}`;
    }
    refreshLock();
  });
  atOn.addEventListener('change', () => {
    varnel.emit('at-set-enabled', atOn.checked);
    rmb.textContent = atOn.checked ? 'right button: up' : 'right button: (watcher off)';
  });

  varnel.listen('feed-lock-changed', (value) => { showLock(value); log?.(`feed-lock-changed ${value}`); });
  varnel.listen('at-rmb', (down) => {
    rmb.className = down ? 'ok' : 'dim';
    rmb.textContent = `right button: ${down ? 'DOWN' : 'up'}`;
  });
  for (const name of KEYPAD_EVENTS) {
    varnel.listen(name, (payload) => {
      keypad.className = 'out ok';
      keypad.textContent = `last keypad event: ${name} ${JSON.stringify(payload)}  [${stamp()}]`;
    });
  }
  for (const [name, keys] of Object.entries(SHORTCUT_EVENTS)) {
    varnel.listen(name, () => {
      shortcut.className = 'out ok';
      shortcut.textContent = `last shortcut: ${keys} → "${name}"  [${stamp()}]`;
      log?.(`${name}`);
    });
  }
  refreshLock();

  root.append(
    el('h2', {}, 'Overlay input'),
    el('div', { class: 'row' }, el('label', {}, locked, ' feed locked'), lockState),
    el('div', { class: 'row' }, el('label', {}, atOn, ' AT-aim right-button watcher'), rmb),
    keypad, shortcut,
    el('div', { class: 'dim' },
      'Keypad digits, * + - /, Enter and . work from any program; so do Ctrl+Q, Ctrl+Tab, Ctrl+Shift+N, Ctrl+F, Ctrl+B.'));
}

// The feed overlay: its top strip, which takes the mouse while unlocked, holds the lock state; it
// comes first whatever the order of the panels, so the kill list below never reaches it.
export function feed(root, { varnel }) {
  const strip = el('div', { class: 'feed-strip' }, 'feed: ?');
  const show = (value) => {
    strip.className = value ? 'feed-strip' : 'feed-strip unlocked';
    strip.textContent = value ? 'Kill feed \u00b7 locked' : 'Kill feed \u00b7 unlocked: drag me here';
  };
  strip.addEventListener('mousedown', () => varnel.getWindow('feed').startDragging().catch(() => {}));
  varnel.listen('feed-lock-changed', show);
  varnel.invoke('get_feed_locked').then(show, () => {});
  root.prepend(strip);
}

// The AT-aim overlay shows the right button big.
export function at(root, { varnel }) {
  const big = el('div', { style: 'font-size: 72px; font-weight: bold; text-align: center;' }, 'RMB up');
  varnel.listen('at-rmb', (down) => {
    big.textContent = down ? 'RMB DOWN' : 'RMB up';
    big.style.color = down ? '#e33' : '#888';
  });
  root.append(big);
}
