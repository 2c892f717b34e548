// The page's own world gets only window.__shell__.invoke. A call travels as
// JSON text in a DOM event to the script of an isolated world (world.js),
// which the page cannot reach or alter and which alone can post to native
// code; its answer comes back the same way. Injected at document start into
// top-level documents only, so no frame has the bridge.
(() => {
  if (window.__shell__) return;
  const CALL = '__shell_call__';
  const REPLY = '__shell_reply__';
  const EVENT = '__shell_event__';
  const pending = new Map();
  let next = 1;

  const onReply = (e) => {
    let reply;
    try { reply = JSON.parse(e.detail); } catch { return; }
    if (reply === null || typeof reply !== 'object') return;
    const p = pending.get(reply.id);
    if (!p) return;
    pending.delete(reply.id);
    e.preventDefault();  // taken
    if (reply.ok === true) p.resolve(reply.value); else p.reject(String(reply.error));
  };
  const onEvent = (e) => {
    let event;
    try { event = JSON.parse(e.detail); } catch { return; }
    window.dispatchEvent(new CustomEvent('shell-event', { detail: event }));
  };
  // document.open() erases every listener of the document; adding the same
  // function again is a no-op while it is still there.
  const listen = () => {
    document.addEventListener(REPLY, onReply);
    document.addEventListener(EVENT, onEvent);
  };
  listen();

  const invoke = (name, args) => new Promise((resolve, reject) => {
    if (typeof name !== 'string') {
      reject('invalid call: the command name must be a string');
      return;
    }
    let text;
    try {
      text = JSON.stringify({ id: next, name, args: args === undefined ? {} : args });
    } catch (err) {
      reject('invalid call: the arguments cannot be sent as JSON (' + err + ')');
      return;
    }
    const id = next++;
    listen();
    pending.set(id, { resolve, reject });
    // The isolated world takes a call by cancelling its event, synchronously.
    // Untaken, nothing would ever answer it.
    const taken = !document.dispatchEvent(new CustomEvent(CALL, { detail: text, cancelable: true }));
    if (!taken && pending.delete(id)) {
      reject('invalid call: the bridge is gone from this document (was it replaced by document.open?)');
    }
  });

  Object.defineProperty(window, '__shell__', {
    value: Object.freeze({ invoke }), writable: false, configurable: false, enumerable: false,
  });
})();
