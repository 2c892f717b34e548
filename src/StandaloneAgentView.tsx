import { Fragment, useEffect, useId, useLayoutEffect, useRef, useState, type FormEvent } from 'react';

export interface StandaloneAgentViewProps {
  log: string;
  onLog: (log: string) => void;
}

export function StandaloneAgentView({ log, onLog }: StandaloneAgentViewProps) {
  // Lives only as long as this view: a mode switch drops a half-typed line.
  const [inputText, setInputText] = useState('');
  const panel = useRef<HTMLDivElement>(null);
  const toolsHeading = useId();

  // Whether the log is scrolled to its end; it then stays there.
  const atEnd = useRef(true);

  // The newest entry is at the bottom; keep it in view.
  useLayoutEffect(() => {
    if (panel.current) panel.current.scrollTop = panel.current.scrollHeight;
    atEnd.current = true;
  }, [log]);

  // Also when the window changes size, unless the user has scrolled back.
  useEffect(() => {
    const element = panel.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => {
      if (atEnd.current) element.scrollTop = element.scrollHeight;
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  function scrolled() {
    const element = panel.current;
    if (element) {
      atEnd.current = element.scrollHeight - element.scrollTop - element.clientHeight < 2;
    }
  }

  function submit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    // Kept exactly as typed, empty lines included.
    onLog(`${log}\n나: ${inputText}`);
    setInputText('');
  }

  // One line a block, so that a screen reader announces only the new one
  // and a copy keeps the line breaks; the line feeds between them stay in
  // the text, where the layout ignores them.
  const entries = log.split('\n').map((entry, i) => (
    <Fragment key={i}>
      {i > 0 && '\n'}
      <div>{entry}</div>
    </Fragment>
  ));

  // Below the md width the side panel goes under the conversation, which
  // keeps the input and the log wide enough to use; where the height is too
  // small for both, the view scrolls rather than squeeze the log away.
  return (
    <section className="grid min-h-0 flex-1 grid-cols-[minmax(0,1fr)] grid-rows-[minmax(12rem,1fr)_auto] max-md:overflow-y-auto md:grid-cols-[1fr_320px] md:grid-rows-1">
      {/* min-w-0 and wrap-break-word: one long unbroken word wraps in the log
          instead of widening the column past the window. */}
      <div className="flex min-w-0 flex-col p-5">
        <div
          ref={panel}
          role="log"
          aria-live="polite"
          aria-label="대화 기록"
          tabIndex={0}
          onScroll={scrolled}
          className="flex-1 overflow-auto rounded-lg border border-slate-800 bg-slate-900 p-4 text-sm leading-6 wrap-break-word"
        >
          {entries}
        </div>
        <form className="mt-3 flex gap-2" onSubmit={submit}>
          <input
            type="text"
            className="min-w-0 flex-1 rounded border border-slate-700 bg-slate-950 px-3 py-2"
            value={inputText}
            onChange={(event) => setInputText(event.target.value)}
            aria-label="에이전트에게 보낼 작업"
            placeholder="IDE 없이 조사하거나 파일을 수정할 작업"
          />
          <button
            type="submit"
            className="rounded bg-sky-500 px-4 py-2 font-medium text-slate-950"
          >
            보내기
          </button>
        </form>
      </div>
      <aside
        aria-labelledby={toolsHeading}
        className="overflow-auto border-slate-800 p-4 text-sm max-md:border-t md:border-l"
      >
        <h2 id={toolsHeading} className="font-semibold">
          도구와 MCP
        </h2>
        <p className="mt-2 text-slate-400">
          파일 읽기, 셸, 웹 검색, Git, MCP 호출이 아코디언 로그로 쌓입니다. 파괴적 명령은 승인 카드가
          납니다.
        </p>
      </aside>
    </section>
  );
}
