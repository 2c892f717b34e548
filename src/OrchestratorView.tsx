export interface OrchestratorViewProps {
  idea: string;
  prompt: string;
  onIdea: (idea: string) => void;
  onPrompt: (prompt: string) => void;
}

const PROMPT_FIXED_LINES = [
  '대상 파일: 워크스페이스에서 찾는다.',
  '제약: 플랫폼 테마를 적용하고 글자가 잘리지 않게 한다.',
  '검증: 빌드와 화면 확인.',
];

// The requirement goes in verbatim, its own line feeds included.
function promptFromIdea(idea: string): string {
  return [`목표: ${idea}`, ...PROMPT_FIXED_LINES].join('\n');
}

const textAreaClass = 'mt-2 min-h-0 flex-1 rounded border border-slate-700 bg-slate-950 p-3';
const sendButtonClass = 'rounded bg-slate-800 px-3 py-2 text-sm';

export function OrchestratorView({ idea, prompt, onIdea, onPrompt }: OrchestratorViewProps) {
  return (
    // Below the md width the prompt column goes under the requirement, each
    // at least as tall as its content; the view scrolls when they do not fit.
    <section className="grid min-h-0 flex-1 grid-cols-1 max-md:overflow-y-auto md:grid-cols-2 md:grid-rows-1">
      <label className="flex flex-col border-slate-800 p-5 text-sm max-md:border-b md:border-r">
        요구사항
        {/* Named by the caption alone: the label's content includes the text. */}
        <textarea
          aria-label="요구사항"
          className={textAreaClass}
          value={idea}
          onChange={(event) => onIdea(event.target.value)}
        />
      </label>
      <div className="flex flex-col p-5">
        <label className="flex min-h-0 flex-1 flex-col text-sm">
          구조화된 프롬프트
          <textarea
            aria-label="구조화된 프롬프트"
            className={textAreaClass}
            value={prompt}
            onChange={(event) => onPrompt(event.target.value)}
          />
        </label>
        <div className="mt-3 flex flex-wrap gap-2">
          <button
            type="button"
            className="rounded bg-sky-500 px-3 py-2 text-sm font-medium text-slate-950"
            onClick={() => onPrompt(promptFromIdea(idea))}
          >
            프롬프트 만들기
          </button>
          {/* Where and how a prompt is sent is not settled yet. */}
          <button type="button" className={sendButtonClass}>
            Send to Orvena IDE
          </button>
          <button type="button" className={sendButtonClass}>
            Send to Cursor AI
          </button>
        </div>
      </div>
    </section>
  );
}
