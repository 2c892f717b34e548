// Wraps the page's console so that each message also reaches native code
// with the place it came from; the page's own console stays as it was.
(() => {
  const handler = window.webkit && window.webkit.messageHandlers.__shell_console__;
  if (!handler) return;
  const post = (level, text, source) => {
    try { handler.postMessage({ level, text, source }); } catch {}
  };
  const show = (value) => {
    if (typeof value === 'string') return value;
    if (value instanceof Error) return String(value.stack ? value + '\n' + value.stack : value);
    try {
      const json = JSON.stringify(value);
      if (json !== undefined) return json;
    } catch {}
    return String(value);
  };
  // The caller's frame: the first of the stack that is not this script's.
  const caller = () => {
    const frames = String(new Error().stack || '').split('\n');
    const frame = frames[2] || '';
    return frame.slice(frame.indexOf('@') + 1);
  };
  for (const level of ['log', 'info', 'warn', 'error', 'debug']) {
    const original = console[level];
    console[level] = function (...args) {
      post(level, args.map(show).join(' '), caller());
      return original.apply(this, args);
    };
  }
  window.addEventListener('error', (e) => {
    post('error', 'uncaught ' + (e.error ? show(e.error) : e.message),
         e.filename ? e.filename + ':' + e.lineno + ':' + e.colno : '');
  });
  window.addEventListener('unhandledrejection', (e) => {
    post('error', 'unhandled rejection ' + show(e.reason), '');
  });
})();
