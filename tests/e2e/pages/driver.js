// SPDX-License-Identifier: MIT
// Test driver: lets the harness run scripts in this page and see every event it receives.
// The harness queues scripts per view; results and events are posted back in order.
const EVENT_NAMES = [
  'toggle-visibility', 'toggle-click-through', 'toggle-listener', 'toggle-feed-lock', 'toggle-at-aim',
  'kill-event', 'match-reset', 'crcon-res', 'red-mil', 'red-mil-state', 'feed-lock-changed', 'at-rmb',
  'numpad-enter', 'numpad-digit', 'numpad-walk', 'numpad-clear', 'at-set-enabled', 'crcon-req', 'test-event',
  'menu-click', 'tray-click',
];

const params = new URLSearchParams(location.search);
const view = location.pathname === '/at.html' ? 'at-aim' : (params.get('view') === 'feed' ? 'feed' : 'main');
const pageId = Math.random().toString(36).slice(2);
const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;

let chain = Promise.resolve();
let sent = 0;
function post(path, body) {
  // One request at a time, so the harness sees events in the order the page got them. A request
  // that fails is sent again (the harness drops repeats by their number): a lost hello or result
  // would leave the harness waiting for nothing.
  const message = { ...body, pageId, seq: ++sent };
  const send = async () => {
    for (let attempt = 0; attempt < 100; attempt++) {
      try {
        const response = await fetch(path, {
          method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(message),
        });
        if (response.ok) return;
      } catch (error) {
        // not reached the server, or its answer was lost: try again
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  };
  chain = chain.then(send);
  return chain;
}

// A job calls afterReply(fn) to run fn once its answer has reached the harness, e.g. to navigate
// away: a navigation started earlier could cancel the answer's request.
let afterReplyQueue = [];
function afterReply(fn) {
  afterReplyQueue.push(fn);
}

function describe(error) {
  if (error instanceof Error) return { type: 'Error', message: error.message };
  return error === undefined ? null : error;
}

async function loop() {
  for (;;) {
    let job;
    try {
      const response = await fetch(`/driver/next?view=${view}&page=${pageId}`);
      if (response.status !== 200) continue;
      job = await response.json();
    } catch (error) {
      await new Promise((resolve) => setTimeout(resolve, 200));
      continue;
    }
    let result;
    try {
      const value = await new AsyncFunction(job.js)();
      result = { id: job.id, ok: true, value: value === undefined ? null : value };
    } catch (error) {
      result = { id: job.id, ok: false, error: describe(error) };
    }
    const then = afterReplyQueue;
    afterReplyQueue = [];
    post('/driver/result', result).then(() => then.forEach((fn) => fn()));
  }
}

const bridge = typeof window.varnel === 'object' && window.varnel !== null;
if (bridge) {
  for (const name of EVENT_NAMES) {
    window.varnel.listen(name, (payload) => post('/driver/event', { view, pageId, name, payload }));
  }
}
post('/driver/hello', {
  view, pageId, bridge, href: location.href, origin: location.origin,
  webkit: typeof window.webkit !== 'undefined',
});
loop();
