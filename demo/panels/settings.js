// SPDX-License-Identifier: MIT
// Settings file: edit the JSON the web application would keep, save it, load it back, and see
// the exact error texts (a damaged file reads as "parse: ...").

import { el } from '/js/dom.js';

export function main(root, { varnel, log }) {
  const text = el('textarea', { rows: '8', cols: '48', spellcheck: 'false' });
  text.value = '{\n  "theme": "dark",\n  "feed": {"max_rows": 8}\n}';
  const result = el('div', { class: 'out dim' }, '—');

  const report = (ok, message) => {
    result.className = `out ${ok ? 'ok' : 'err'}`;
    result.textContent = message;
  };
  const load = async () => {
    try {
      const value = await varnel.invoke('load_app_config');
      text.value = JSON.stringify(value, null, 2);
      report(true, 'loaded');
    } catch (error) {
      report(false, `load_app_config failed: ${error}`);
    }
  };
  const save = async () => {
    let value;
    try {
      value = JSON.parse(text.value);
    } catch (error) {
      report(false, `not JSON: ${error.message}`);
      return;
    }
    try {
      await varnel.invoke('save_app_config', { config: value });
      report(true, 'saved (members are stored sorted; load to see)');
      log?.('settings saved');
    } catch (error) {
      report(false, `save_app_config failed: ${error}`);
    }
  };

  root.append(
    el('h2', {}, 'Settings file'),
    text,
    el('div', { class: 'row' }, el('button', { onclick: save }, 'Save'), el('button', { onclick: load }, 'Load')),
    result,
    el('div', { class: 'dim' }, 'Stored in $XDG_CONFIG_HOME (or ~/.config)/com.varnel.shell/config.json.'));
  load();
}
