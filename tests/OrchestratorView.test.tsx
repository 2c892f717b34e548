import { render } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { AppView } from '../src/AppView';
import { INITIAL_IDEA, buildPromptButton, ideaArea, modeButton, promptArea } from './ui';

const FIXED_LINES = [
  '대상 파일: 워크스페이스에서 찾는다.',
  '제약: 플랫폼 테마를 적용하고 글자가 잘리지 않게 한다.',
  '검증: 빌드와 화면 확인.',
];

async function openOrchestrator() {
  const user = userEvent.setup();
  render(<AppView />);
  await user.click(modeButton('orchestrator'));
  return user;
}

describe('OrchestratorView prompt template', () => {
  // `typed` is user-event syntax: {Enter} is a line feed; null keeps the initial text.
  it.each([
    { name: 'the initial requirement', typed: null, idea: INITIAL_IDEA },
    { name: 'an empty requirement', typed: '', idea: '' },
    { name: 'a three-line requirement', typed: 'a{Enter}b{Enter}c', idea: 'a\nb\nc' },
    { name: 'a trailing line feed', typed: 'a{Enter}', idea: 'a\n' },
    { name: 'spaces and markup as typed', typed: '  <x> & "y"  ', idea: '  <x> & "y"  ' },
  ])('$name', async ({ typed, idea }) => {
    const user = await openOrchestrator();
    if (typed !== null) {
      await user.clear(ideaArea());
      if (typed) await user.type(ideaArea(), typed);
    }
    expect(ideaArea().value).toBe(idea);

    await user.click(buildPromptButton());

    const prompt = promptArea().value;
    expect(prompt).toBe([`목표: ${idea}`, ...FIXED_LINES].join('\n'));
    expect(prompt.split('\n')).toHaveLength(idea.split('\n').length + 3);
    expect(ideaArea().value).toBe(idea);
  });

  it('keeps edits to the prompt until it is built again', async () => {
    const user = await openOrchestrator();
    await user.click(buildPromptButton());
    const built = promptArea().value;
    await user.type(promptArea(), '{Enter}추가 조건');

    await user.click(modeButton('standalone'));
    await user.click(modeButton('orchestrator'));
    expect(promptArea().value).toBe(`${built}\n추가 조건`);

    await user.click(buildPromptButton());
    expect(promptArea().value).toBe(built);
  });

  it('send buttons change nothing and send nothing', async () => {
    const fetchSpy = vi.spyOn(globalThis, 'fetch');
    const user = await openOrchestrator();
    await user.click(buildPromptButton());
    const markup = document.body.innerHTML;

    for (const name of ['Send to Orvena IDE', 'Send to Cursor AI']) {
      const button = document.evaluate(
        `//button[text()="${name}"]`,
        document,
        null,
        XPathResult.FIRST_ORDERED_NODE_TYPE,
      ).singleNodeValue as HTMLButtonElement;
      expect(button.type).toBe('button');
      await user.click(button);
    }

    // Focus moves to the clicked button; nothing else may differ.
    expect(document.body.innerHTML).toBe(markup);
    expect(fetchSpy).not.toHaveBeenCalled();
    expect(localStorage).toHaveLength(0);
  });
});
