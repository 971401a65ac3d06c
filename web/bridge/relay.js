// SPDX-License-Identifier: MIT
// Runs in the isolated script world "varnel", top frame only. Page scripts cannot see this world,
// so window.webkit.messageHandlers.varnel is out of their reach; they talk to it only through
// string CustomEvents on the document. Pages of any other origin get nothing at all.
(() => {
  'use strict';
  const FRONTEND_ORIGIN = __VARNEL_ORIGIN__;
  if (window.top !== window) return;
  const trusted = location.origin === FRONTEND_ORIGIN ||
      (location.protocol === 'varnel:' && location.host === 'localhost');
  if (!trusted) return;

  const handler = window.webkit.messageHandlers.varnel;
  const reply = (id, text) =>
    document.dispatchEvent(new CustomEvent('varnel:reply', { detail: JSON.stringify({ id, reply: text }) }));

  document.addEventListener('varnel:call', async (event) => {
    if (typeof event.detail !== 'string') return;
    let message;
    try { message = JSON.parse(event.detail); } catch { return; }
    const { id, ...call } = message;
    try {
      reply(id, await handler.postMessage(JSON.stringify(call)));
    } catch (error) {
      reply(id, JSON.stringify({ ok: false, error: String(error && error.message || error) }));
    }
  });

  window.__varnelDeliver = (name, payload) =>
    document.dispatchEvent(new CustomEvent('varnel:event', { detail: JSON.stringify({ name, payload }) }));
})();
