import { useState } from 'react';
import { OrchestratorView } from './OrchestratorView';
import { StandaloneAgentView } from './StandaloneAgentView';

export type Mode = 'standalone' | 'orchestrator';

export function modeButtonClass(active: boolean): string {
  return active
    ? 'rounded bg-sky-500 px-3 py-2 text-sm font-medium text-slate-950'
    : 'rounded bg-slate-800 px-3 py-2 text-sm';
}

// Holds every piece of state that must outlive a switch of mode; the mode
// views get values and setters, never copies.
export function AppView() {
  const [mode, setMode] = useState<Mode>('standalone');
  const [idea, setIdea] = useState('고객 목록 화면을 테마가 있는 완성본으로 구현');
  const [prompt, setPrompt] = useState('');
  const [log, setLog] = useState('데몬에 연결하면 스트림이 여기에 표시됩니다.');

  return (
    <main className="min-h-screen bg-slate-950 text-slate-100">
      <header className="flex items-center justify-between border-b border-slate-800 px-5 py-3">
        <div>
          <p className="text-xs uppercase tracking-wide text-sky-300">Mirovane</p>
          <h1 className="text-lg font-semibold">자율 에이전트와 IDE 오케스트레이터</h1>
        </div>
        <div className="flex gap-2">
          <button
            type="button"
            className={modeButtonClass(mode === 'standalone')}
            onClick={() => setMode('standalone')}
          >
            Standalone Agent 모드
          </button>
          <button
            type="button"
            className={modeButtonClass(mode === 'orchestrator')}
            onClick={() => setMode('orchestrator')}
          >
            IDE Orchestrator 모드
          </button>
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
