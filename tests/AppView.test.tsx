import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { AppView } from '../src/AppView';
import { modeButtonClass } from '../src/modeButton';
import {
  INITIAL_IDEA,
  INITIAL_LOG,
  agentInput,
  ideaArea,
  logPanel,
  modeButton,
  promptArea,
} from './ui';

const ACTIVE = 'rounded bg-sky-500 px-3 py-2 text-sm font-medium text-slate-950';
const INACTIVE = 'rounded bg-slate-800 px-3 py-2 text-sm';

describe('modeButtonClass', () => {
  it.each([
    [true, ACTIVE],
    [false, INACTIVE],
  ])('active=%s', (active, expected) => {
    expect(modeButtonClass(active)).toBe(expected);
  });
});

describe('AppView', () => {
  it('starts in standalone mode with the initial log and an empty input', () => {
    render(<AppView />);
    expect(screen.getByText('Mirovane').tagName).toBe('P');
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe(
      '자율 에이전트와 IDE 오케스트레이터',
    );
    expect(modeButton('standalone').className).toBe(ACTIVE);
    expect(modeButton('orchestrator').className).toBe(INACTIVE);
    for (const mode of ['standalone', 'orchestrator'] as const) {
      expect(modeButton(mode).getAttribute('type')).toBe('button');
    }
    expect(logPanel().textContent).toBe(INITIAL_LOG);
    expect(agentInput().value).toBe('');
    expect(document.activeElement).toBe(document.body);
    expect(screen.queryByLabelText('요구사항')).toBeNull();
  });

  it('keeps log, requirement and prompt across switches but drops the half-typed input', async () => {
    const user = userEvent.setup();
    render(<AppView />);
    await user.type(agentInput(), 'first{Enter}');
    await user.type(agentInput(), 'half typed');

    await user.click(modeButton('orchestrator'));
    expect(modeButton('orchestrator').className).toBe(ACTIVE);
    expect(modeButton('standalone').className).toBe(INACTIVE);
    expect(screen.queryByPlaceholderText('IDE 없이 조사하거나 파일을 수정할 작업')).toBeNull();
    expect(ideaArea().value).toBe(INITIAL_IDEA);
    expect(promptArea().value).toBe('');
    await user.type(ideaArea(), ' 추가');
    await user.type(promptArea(), 'hand-written prompt');

    await user.click(modeButton('standalone'));
    expect(logPanel().textContent).toBe(`${INITIAL_LOG}\n나: first`);
    expect(agentInput().value).toBe('');

    await user.click(modeButton('orchestrator'));
    expect(ideaArea().value).toBe(`${INITIAL_IDEA} 추가`);
    expect(promptArea().value).toBe('hand-written prompt');
  });

  it.each([
    ['standalone', () => agentInput()],
    ['orchestrator', () => promptArea()],
  ] as const)(
    'clicking the button of the current mode (%s) changes nothing',
    async (mode, field) => {
      const user = userEvent.setup();
      render(<AppView />);
      if (mode === 'orchestrator') await user.click(modeButton('orchestrator'));
      await user.type(field(), 'partly typed');
      const before = field();
      const markup = document.body.innerHTML;

      await user.click(modeButton(mode));

      // Same element, same value: the view was not recreated.
      expect(field()).toBe(before);
      expect(field().value).toBe('partly typed');
      expect(document.body.innerHTML).toBe(markup);
    },
  );

  it('puts the element tree and class names in place for both modes', async () => {
    const user = userEvent.setup();
    const { container } = render(<AppView />);
    const q = (selector: string) => container.querySelector(selector)?.className;
    const standalone: [string, string][] = [
      ['main', 'flex h-screen flex-col bg-slate-950 break-keep text-slate-100'],
      [
        'main > header',
        'flex flex-wrap items-center justify-between gap-x-5 gap-y-2 border-b border-slate-800 px-5 py-3',
      ],
      ['header > div > p', 'text-xs uppercase tracking-wide text-sky-300'],
      ['header > div > h1', 'text-lg font-semibold'],
      ['header > div:last-child', 'flex gap-2'],
      [
        'main > section',
        'grid min-h-0 flex-1 grid-cols-[minmax(0,1fr)] grid-rows-[minmax(12rem,1fr)_auto] max-md:overflow-y-auto md:grid-cols-[1fr_320px] md:grid-rows-1',
      ],
      ['section > div', 'flex min-w-0 flex-col p-5'],
      [
        'section > div > div',
        'flex-1 overflow-auto rounded-lg border border-slate-800 bg-slate-900 p-4 text-sm leading-6 wrap-break-word',
      ],
      ['section > div > form', 'mt-3 flex gap-2'],
      [
        'form > input[type=text]',
        'min-w-0 flex-1 rounded border border-slate-700 bg-slate-950 px-3 py-2',
      ],
      ['form > button[type=submit]', 'rounded bg-sky-500 px-4 py-2 font-medium text-slate-950'],
      ['section > aside', 'overflow-auto border-slate-800 p-4 text-sm max-md:border-t md:border-l'],
      ['aside > h2', 'font-semibold'],
      ['aside > p', 'mt-2 text-slate-400'],
    ];
    for (const [selector, classes] of standalone) expect(q(selector), selector).toBe(classes);
    expect(container.querySelector('aside')!.textContent).toBe(
      '도구와 MCP' +
        '파일 읽기, 셸, 웹 검색, Git, MCP 호출이 아코디언 로그로 쌓입니다. 파괴적 명령은 승인 카드가 납니다.',
    );

    await user.click(modeButton('orchestrator'));
    const area = 'mt-2 min-h-0 flex-1 rounded border border-slate-700 bg-slate-950 p-3';
    const orchestrator: [string, string][] = [
      [
        'main > section',
        'grid min-h-0 flex-1 grid-cols-1 max-md:overflow-y-auto md:grid-cols-2 md:grid-rows-1',
      ],
      ['section > label', 'flex flex-col border-slate-800 p-5 text-sm max-md:border-b md:border-r'],
      ['section > label > textarea', area],
      ['section > div', 'flex flex-col p-5'],
      ['section > div > label', 'flex min-h-0 flex-1 flex-col text-sm'],
      ['section > div > label > textarea', area],
      ['section > div > div', 'mt-3 flex flex-wrap gap-2'],
    ];
    for (const [selector, classes] of orchestrator) expect(q(selector), selector).toBe(classes);
    // The caption is the label's first child, so clicking it focuses the area.
    for (const label of container.querySelectorAll('label')) {
      expect(label.firstChild?.nodeType).toBe(Node.TEXT_NODE);
    }
    expect(container.querySelectorAll('[style]')).toHaveLength(0);
  });

  it('gives a screen reader names, roles and states', async () => {
    const user = userEvent.setup();
    render(<AppView />);
    const modes = screen.getByRole('group', { name: '모드' });
    const pressed = () =>
      [...modes.querySelectorAll('button')].map((b) => b.getAttribute('aria-pressed'));
    expect(pressed()).toEqual(['true', 'false']);
    expect(screen.getByRole('textbox', { name: '에이전트에게 보낼 작업' })).toBe(agentInput());
    const log = screen.getByRole('log', { name: '대화 기록' });
    expect(log).toBe(logPanel());
    expect(log.getAttribute('aria-live')).toBe('polite');
    expect(screen.getByRole('complementary', { name: '도구와 MCP' }).tagName).toBe('ASIDE');

    await user.click(modeButton('orchestrator'));
    expect(pressed()).toEqual(['false', 'true']);
    // Named by the caption alone, not by the caption and the text it holds.
    expect(screen.getByRole('textbox', { name: '요구사항' })).toBe(ideaArea());
    expect(screen.getByRole('textbox', { name: '구조화된 프롬프트' })).toBe(promptArea());
  });
});
