import { useState } from 'react';
import { type Mode, modeButtonClass } from './modeButton';
import { OrchestratorView } from './OrchestratorView';
import { StandaloneAgentView } from './StandaloneAgentView';

// Holds every piece of state that must outlive a switch of mode; the mode
// views get values and setters, never copies.
export function AppView() {
  const [mode, setMode] = useState<Mode>('standalone');
  const [idea, setIdea] = useState('고객 목록 화면을 테마가 있는 완성본으로 구현');
  const [prompt, setPrompt] = useState('');
  const [log, setLog] = useState('데몬에 연결하면 스트림이 여기에 표시됩니다.');

  const modeButton = (value: Mode, label: string) => (
    <button
      type="button"
      className={modeButtonClass(mode === value)}
      aria-pressed={mode === value}
      onClick={() => setMode(value)}
    >
      {label}
    </button>
  );

  // The view is exactly the window's height: the mode view takes what the
  // header leaves and scrolls inside itself. Korean words never break
  // mid-word (inherited by every element); the header wraps its two halves
  // onto two rows in narrow windows.
  return (
    <main className="flex h-screen flex-col bg-slate-950 break-keep text-slate-100">
      <header className="flex flex-wrap items-center justify-between gap-x-5 gap-y-2 border-b border-slate-800 px-5 py-3">
        <div>
          <p className="text-xs uppercase tracking-wide text-sky-300">Mirovane</p>
          <h1 className="text-lg font-semibold">자율 에이전트와 IDE 오케스트레이터</h1>
        </div>
        <div className="flex gap-2" role="group" aria-label="모드">
          {modeButton('standalone', 'Standalone Agent 모드')}
          {modeButton('orchestrator', 'IDE Orchestrator 모드')}
        </div>
      </header>
      {mode === 'standalone' ? (
        <StandaloneAgentView log={log} onLog={setLog} />
      ) : (
        <OrchestratorView idea={idea} prompt={prompt} onIdea={setIdea} onPrompt={setPrompt} />
      )}
    </main>
  );
}
