// @vitest-environment node
// The page bridge's two scripts, as the web view injects them, in a fresh
// document each time, with a fake native handler in place of the engine's.
import { readFileSync } from 'node:fs';
import { JSDOM } from 'jsdom';
import { describe, expect, it } from 'vitest';

const dir = new URL('../desktop/platform/shell/core/bridge/', import.meta.url);
const PAGE = readFileSync(new URL('page.js', dir), 'utf8');
const WORLD = readFileSync(new URL('world.js', dir), 'utf8');
const MAX = 200;

type Posted = { call: string; origin: string; href: string };
type Shell = { invoke: (name: unknown, args?: unknown) => Promise<unknown> };

// What the build does to world.js, with a small call limit.
const world = (max = MAX) =>
  WORLD.replace('__SHELL_BRIDGE__', JSON.stringify({ handler: 'shell', maxCallChars: max }));

function page(options: { world?: boolean; max?: number } = {}) {
  const dom = new JSDOM('<!doctype html><p>app</p>', {
    runScripts: 'outside-only',
    url: 'app://localhost/index.html',
  });
  const win = dom.window;
  const doc = win.document;
  // The listeners the scripts add, so a test can erase them as
  // document.open() does in the engine.
  type Owner = 'page' | 'world';
  let owner: Owner = 'page';
  let added: [Owner, string, EventListenerOrEventListenerObject][] = [];
  const add = doc.addEventListener.bind(doc);
  doc.addEventListener = ((type: string, fn: EventListenerOrEventListenerObject, o?: boolean) => {
    added.push([owner, type, fn]);
    add(type, fn, o);
  }) as typeof doc.addEventListener;
  // Those of one world only, or all.
  const eraseListeners = (only?: Owner) => {
    for (const [who, type, fn] of added) if (!only || who === only) doc.removeEventListener(type, fn);
    added = added.filter(([who]) => only !== undefined && who !== only);
  };

  // The fake handler: each posted call waits for the test to answer it.
  const posted: Posted[] = [];
  const answers: ((reply: string) => void)[] = [];
  const failures: ((err: unknown) => void)[] = [];
  const handler = {
    postMessage: (message: Posted) => {
      posted.push({ ...message });
      return new Promise<string>((resolve, reject) => {
        answers.push(resolve);
        failures.push(reject);
      });
    },
  };
  Object.assign(win, { webkit: { messageHandlers: { shell: handler } } });
  win.eval(PAGE);
  if (options.world !== false) {
    owner = 'world';
    win.eval(world(options.max));
    owner = 'page';
  }
  const shell = (win as unknown as { __shell__: Shell }).__shell__;

  // The native side's answer to the n-th posted call, by its own id.
  const answer = (n: number, ok: boolean, value: unknown) => {
    const { id } = JSON.parse(posted[n].call);
    answers[n](JSON.stringify(ok ? { id, ok, value } : { id, ok, error: value }));
  };
  const reply = (detail: unknown) => doc.dispatchEvent(new win.CustomEvent('__shell_reply__', { detail }));
  return { win, doc, shell, posted, answers, failures, answer, reply, eraseListeners };
}

// How a promise stands after every queued task has run.
async function state(p: Promise<unknown>) {
  const out = await Promise.race([
    p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error })),
    new Promise((resolve) => setTimeout(() => resolve('pending'), 0)),
  ]);
  return out;
}

describe('window.__shell__', () => {
  it('is frozen, not writable, not configurable, and survives a second injection', () => {
    const { win, shell } = page();
    const d = Object.getOwnPropertyDescriptor(win, '__shell__')!;
    expect(d).toMatchObject({ writable: false, configurable: false, enumerable: false });
    expect(Object.isFrozen(shell)).toBe(true);
    expect(Object.keys(shell)).toEqual(['invoke']);
    const invoke = shell.invoke;
    win.eval(`
      try { window.__shell__ = { invoke: () => 'forged' }; } catch {}
      try { window.__shell__.invoke = () => 'forged'; } catch {}
      try { delete window.__shell__; } catch {}
    `);
    win.eval(PAGE);
    const now = (win as unknown as { __shell__: Shell }).__shell__;
    expect(now).toBe(shell);
    expect(now.invoke).toBe(invoke);
  });

  it('leaves the native handler to the isolated world alone', () => {
    const { win } = page();
    expect(Object.getOwnPropertyNames(win).filter((n) => n.startsWith('__shell'))).toEqual(['__shell__']);
  });
});

describe('calls', () => {
  it('go out as JSON text with rising ids and the document address', () => {
    const { shell, posted } = page();
    void shell.invoke('daemon_status');
    void shell.invoke('window.set_title', { title: '제목' });
    void shell.invoke('x', [1, null, 'two']);
    expect(posted.map((p) => JSON.parse(p.call))).toEqual([
      { id: 1, name: 'daemon_status', args: {} },
      { id: 2, name: 'window.set_title', args: { title: '제목' } },
      { id: 3, name: 'x', args: [1, null, 'two'] },
    ]);
    expect(posted[0].href).toBe('app://localhost/index.html');
    expect(posted.map((p) => p.call.startsWith(`{"id":${JSON.parse(p.call).id},`))).toEqual([true, true, true]);
  });

  it.each([
    ['a number name', [42], 'invalid call: the command name must be a string'],
    ['no name', [], 'invalid call: the command name must be a string'],
    ['an object name', [{ toString: () => 'daemon_status' }], 'invalid call: the command name must be a string'],
    ['cyclic arguments', ['x', (() => { const a: Record<string, unknown> = {}; a.self = a; return a; })()],
      'invalid call: the arguments cannot be sent as JSON'],
    ['BigInt arguments', ['x', { n: 10n }], 'invalid call: the arguments cannot be sent as JSON'],
    ['a call over the limit', ['x', 'y'.repeat(MAX)], `invalid call: the call is larger than ${MAX} characters`],
  ])('with %s are refused at once and never reach native code', async (_, args, text) => {
    const { shell, posted } = page();
    const s = await state((shell.invoke as (...a: unknown[]) => Promise<unknown>)(...args));
    expect(s).toMatchObject({ ok: false });
    expect(String((s as { error: unknown }).error).startsWith(text)).toBe(true);
    expect(posted).toEqual([]);
  });

  it('at the limit exactly are sent', () => {
    const { shell, posted } = page();
    const head = '{"id":1,"name":"x","args":""}'.length;
    void shell.invoke('x', 'y'.repeat(MAX - head));
    expect(posted[0].call.length).toBe(MAX);
  });
});

describe('replies', () => {
  it('settle the call they answer, in any order', async () => {
    const { shell, answer } = page();
    const a = shell.invoke('a');
    const b = shell.invoke('b');
    const c = shell.invoke('c');
    c.catch(() => {});
    answer(2, false, 'Command c not found');
    answer(0, true, { deep: [1, '하나'] });
    expect(await state(b)).toBe('pending');
    answer(1, true, null);
    expect(await state(a)).toEqual({ ok: true, value: { deep: [1, '하나'] } });
    expect(await state(b)).toEqual({ ok: true, value: null });
    expect(await state(c)).toEqual({ ok: false, error: 'Command c not found' });
  });

  it('to a call native code could not read carry the id the call was sent under', async () => {
    const { shell, answers } = page();
    const a = shell.invoke('a');
    const b = shell.invoke('b');
    answers[1](JSON.stringify({ id: null, ok: false, error: 'invalid call: no window' }));
    expect(await state(b)).toEqual({ ok: false, error: 'invalid call: no window' });
    expect(await state(a)).toBe('pending');
  });

  it('from a handler that fails reject the call with its message', async () => {
    const { shell, failures } = page();
    const a = shell.invoke('a');
    failures[0](new Error('the web view is gone'));
    expect(await state(a)).toEqual({ ok: false, error: 'the web view is gone' });
  });

  it('forged by the page settle only its own pending calls, once, and never reach native code', async () => {
    const { shell, posted, answer, reply } = page();
    const a = shell.invoke('a');
    const b = shell.invoke('b');
    for (const detail of [
      'not json', 'null', '42', '"text"', '[]', '{}', JSON.stringify({ id: '1', ok: true, value: 'forged' }),
      JSON.stringify({ id: 99, ok: true, value: 'forged' }), { id: 1, ok: true, value: 'an object, not text' },
      undefined,
    ]) {
      reply(detail);
    }
    expect(await state(a)).toBe('pending');
    // ok must be true itself, not merely truthy.
    reply(JSON.stringify({ id: 2, ok: 'yes', value: 'forged', error: 'refused' }));
    expect(await state(b)).toEqual({ ok: false, error: 'refused' });
    reply(JSON.stringify({ id: 1, ok: true, value: 'forged' }));
    expect(await state(a)).toEqual({ ok: true, value: 'forged' });
    // The real answers come late: they change nothing.
    answer(0, false, 'real');
    answer(1, true, 'real');
    expect(await state(a)).toEqual({ ok: true, value: 'forged' });
    expect(await state(b)).toEqual({ ok: false, error: 'refused' });
    expect(posted.map((p) => JSON.parse(p.call).name)).toEqual(['a', 'b']);
    // And the bridge goes on working.
    const c = shell.invoke('c');
    answer(2, true, 3);
    expect(await state(c)).toEqual({ ok: true, value: 3 });
  });

  it('forged as calls from the page reach native code only as the page\'s own text', () => {
    const { doc, win, posted } = page();
    for (const detail of [{ id: 1, name: 'x' }, 7, null]) {
      doc.dispatchEvent(new win.CustomEvent('__shell_call__', { detail }));
    }
    expect(posted).toEqual([]);
  });
});

describe('events', () => {
  it('reach the window as shell-event with their parsed detail; bad text is dropped', () => {
    const { win, doc } = page();
    const seen: unknown[] = [];
    win.addEventListener('shell-event', (e) => seen.push((e as CustomEvent).detail));
    for (const detail of ['{"event":"tick","payload":[1]}', 'not json', '{"event":"tock"}']) {
      doc.dispatchEvent(new win.CustomEvent('__shell_event__', { detail }));
    }
    expect(seen).toEqual([{ event: 'tick', payload: [1] }, { event: 'tock' }]);
  });
});

describe('after document.open() erased the listeners', () => {
  it('a call is refused at once when the isolated world no longer hears it', async () => {
    const { shell, posted, eraseListeners } = page();
    eraseListeners();
    const s = await state(shell.invoke('daemon_status'));
    expect(s).toMatchObject({ ok: false });
    expect(String((s as { error: unknown }).error)).toMatch(/^invalid call: the bridge is gone from this document/);
    expect(posted).toEqual([]);
  });

  it('a call is refused at once when there is no isolated world at all', async () => {
    const { shell } = page({ world: false });
    expect(await state(shell.invoke('daemon_status'))).toMatchObject({ ok: false });
  });

  it('the page listens again for its replies and events when the world still hears calls', async () => {
    const { win, doc, shell, answer, eraseListeners } = page();
    eraseListeners('page');
    const a = shell.invoke('a');
    answer(0, true, 'answered');
    expect(await state(a)).toEqual({ ok: true, value: 'answered' });
    const seen: unknown[] = [];
    win.addEventListener('shell-event', (e) => seen.push((e as CustomEvent).detail));
    doc.dispatchEvent(new win.CustomEvent('__shell_event__', { detail: '{"event":"e"}' }));
    expect(seen).toEqual([{ event: 'e' }]);
  });

  it('an answer that came while the page heard nothing is handed over at its next call', async () => {
    const { shell, answer, eraseListeners } = page();
    const a = shell.invoke('a');
    const b = shell.invoke('b');
    b.catch(() => {});
    eraseListeners('page');
    answer(0, true, 'late');
    answer(1, false, 'refused');
    expect(await state(a)).toBe('pending');
    const c = shell.invoke('c');
    expect(await state(a)).toEqual({ ok: true, value: 'late' });
    expect(await state(b)).toEqual({ ok: false, error: 'refused' });
    answer(2, true, 'c');
    expect(await state(c)).toEqual({ ok: true, value: 'c' });
  });
});
