// The isolated world's half of the bridge (see page.js): takes the page's
// calls from DOM events, posts them to the native handler, which answers
// with a Promise, and hands each answer back to the page.
(() => {
  // Filled in at build time from the native side's own constants.
  const BRIDGE = __SHELL_BRIDGE__;
  const CALL = '__shell_call__';
  const REPLY = '__shell_reply__';
  const handler = window.webkit.messageHandlers[BRIDGE.handler];
  const MAX = BRIDGE.maxCallChars;

  // Answers the page did not take (document.open() had erased its
  // listener): handed over once more at its next call, when it listens again.
  const KEEP = 256;
  let untaken = [];
  const send = (text) => {
    const taken = !document.dispatchEvent(new CustomEvent(REPLY, { detail: text, cancelable: true }));
    if (!taken && untaken.length < KEEP) untaken.push(text);
  };
  const resend = () => {
    const again = untaken;
    untaken = [];
    for (const text of again) document.dispatchEvent(new CustomEvent(REPLY, { detail: text }));
  };
  const answer = (id, ok, value) => {
    send(JSON.stringify(ok ? { id, ok, value } : { id, ok, error: value }));
  };

  const onCall = (e) => {
    const text = e.detail;
    if (typeof text !== 'string') return;
    e.preventDefault();
    if (untaken.length) resend();
    // The page's number for the call leads its text; a call that native code
    // cannot read is still answered under it.
    const m = /^\{"id":(\d{1,15})[,}]/.exec(text);
    const id = m ? Number(m[1]) : null;
    if (text.length > MAX) {
      answer(id, false, 'invalid call: the call is larger than ' + MAX + ' characters');
      return;
    }
    // The document's address as it reads it itself: the native side holds
    // it against the web view's.
    handler.postMessage({ call: text, origin: location.origin, href: location.href })
      .then(async (reply) => {
        // A long answer comes as {parts, count}: fetched a part at a time,
        // so the native side hands over a little in each turn of its loop.
        if (reply !== null && typeof reply === 'object') {
          const parts = [];
          for (let index = 0; index < reply.count; index++) {
            const part = await handler.postMessage({ part: reply.parts, index });
            if (typeof part !== 'string') throw new Error('the answer was lost before it was read');
            parts.push(part);
          }
          reply = parts.join('');
        }
        let out = String(reply);
        if (out.indexOf('"id":null') !== -1) {
          const r = JSON.parse(out);
          if (r.id === null) { r.id = id; out = JSON.stringify(r); }
        }
        send(out);
      })
      .catch((err) => answer(id, false, String((err && err.message) || err)));
  };
  document.addEventListener(CALL, onCall);
})();
