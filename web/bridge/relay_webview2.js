// SPDX-License-Identifier: MIT
// The relay on WebView2 (Windows). WebView2 has no isolated script world, so chrome.webview is
// within reach of every script of the page; the shell hears only messages whose sender is the
// top-level document of the front-end origin, and this relay merely carries page_api.js's string
// CustomEvents across. Calls go out as "<id>:<call JSON>"; answers and events come back as
// {kind: "reply", id, reply} and {kind: "event", name, payload}.
(() => {
  'use strict';
  const FRONTEND_ORIGIN = __VARNEL_ORIGIN__;
  if (window.top !== window) return;
  if (location.origin !== FRONTEND_ORIGIN) return;
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;

  document.addEventListener('varnel:call', (event) => {
    if (typeof event.detail !== 'string') return;
    let message;
    try { message = JSON.parse(event.detail); } catch { return; }
    const { id, ...call } = message;
    if (!Number.isSafeInteger(id) || id < 0) return;
    webview.postMessage(`${id}:${JSON.stringify(call)}`);
  });

  webview.addEventListener('message', (event) => {
    const data = event.data;
    if (!data || typeof data !== 'object') return;
    if (data.kind === 'reply') {
      document.dispatchEvent(new CustomEvent('varnel:reply', { detail: JSON.stringify({ id: data.id, reply: data.reply }) }));
    } else if (data.kind === 'event') {
      document.dispatchEvent(new CustomEvent('varnel:event', { detail: JSON.stringify({ name: data.name, payload: data.payload }) }));
    }
  });
})();
