import { screen } from '@testing-library/react';

export const INITIAL_LOG = '데몬에 연결하면 스트림이 여기에 표시됩니다.';
export const INITIAL_IDEA = '고객 목록 화면을 테마가 있는 완성본으로 구현';

export const modeButton = (mode: 'standalone' | 'orchestrator') =>
  screen.getByRole('button', {
    name: mode === 'standalone' ? 'Standalone Agent 모드' : 'IDE Orchestrator 모드',
  });

export const agentInput = () =>
  screen.getByPlaceholderText('IDE 없이 조사하거나 파일을 수정할 작업') as HTMLInputElement;

export const sendButton = () => screen.getByRole('button', { name: '보내기' });

// The log panel is the element just before the input form.
export const logPanel = () => sendButton().closest('form')!.previousElementSibling as HTMLElement;

export const ideaArea = () => screen.getByLabelText('요구사항') as HTMLTextAreaElement;
export const promptArea = () => screen.getByLabelText('구조화된 프롬프트') as HTMLTextAreaElement;
export const buildPromptButton = () => screen.getByRole('button', { name: '프롬프트 만들기' });
