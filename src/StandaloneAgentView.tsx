import { useState, type FormEvent } from 'react';

export interface StandaloneAgentViewProps {
  log: string;
  onLog: (log: string) => void;
}

export function StandaloneAgentView({ log, onLog }: StandaloneAgentViewProps) {
  // Lives only as long as this view: a mode switch drops a half-typed line.
  const [inputText, setInputText] = useState('');

  function submit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    // Kept exactly as typed, empty lines included.
    onLog(`${log}\n나: ${inputText}`);
    setInputText('');
  }

  return (
    <section className="grid min-h-[calc(100vh-64px)] grid-cols-[1fr_320px]">
      {/* min-w-0 and wrap-break-word: one long unbroken word wraps in the log
          instead of widening the column past the window. */}
      <div className="flex min-w-0 flex-col p-5">
        <div className="flex-1 overflow-auto rounded-lg border border-slate-800 bg-slate-900 p-4 text-sm leading-6 wrap-break-word">
          {log}
        </div>
        <form className="mt-3 flex gap-2" onSubmit={submit}>
          <input
            type="text"
            className="flex-1 rounded border border-slate-700 bg-slate-950 px-3 py-2"
            value={inputText}
            onChange={(event) => setInputText(event.target.value)}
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
      <aside className="border-l border-slate-800 p-4 text-sm">
        <h2 className="font-semibold">도구와 MCP</h2>
        <p className="mt-2 text-slate-400">
          파일 읽기, 셸, 웹 검색, Git, MCP 호출이 아코디언 로그로 쌓입니다. 파괴적 명령은 승인 카드가
          납니다.
        </p>
      </aside>
    </section>
  );
}
