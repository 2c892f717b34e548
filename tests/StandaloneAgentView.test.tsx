import { fireEvent, render } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { AppView } from '../src/AppView';
import { StandaloneAgentView } from '../src/StandaloneAgentView';
import { INITIAL_LOG, agentInput, logPanel, sendButton } from './ui';

describe('StandaloneAgentView log entries', () => {
  it.each([
    { name: 'a word, by Enter', lines: ['hello'], via: 'enter' },
    { name: 'a word, by the button', lines: ['hello'], via: 'click' },
    { name: 'surrounding spaces are kept', lines: ['  two  spaces  '], via: 'click' },
    { name: 'an empty field, by the button', lines: [''], via: 'click' },
    { name: 'an empty field, by Enter', lines: [''], via: 'enter' },
    { name: 'markup stays text', lines: ['<b>bold</b> &amp; <script>x</script>'], via: 'enter' },
    { name: 'entries accumulate', lines: ['one', '', '셋'], via: 'enter' },
  ] as const)('$name', async ({ lines, via }) => {
    const user = userEvent.setup();
    render(<AppView />);
    for (const line of lines) {
      if (line) await user.type(agentInput(), line);
      if (via === 'enter') await user.type(agentInput(), '{Enter}');
      else await user.click(sendButton());
      expect(agentInput().value).toBe('');
    }
    expect(logPanel().textContent).toBe(INITIAL_LOG + lines.map((l) => `\n나: ${l}`).join(''));
    // One plain element per entry, on a line of its own; nothing typed becomes markup.
    const entries = [INITIAL_LOG, ...lines.map((l) => `나: ${l}`)];
    expect([...logPanel().children].map((e) => [e.tagName, e.children.length, e.textContent])).toEqual(
      entries.map((entry) => ['DIV', 0, entry]),
    );
  });

  it('cancels the native submission and hands the whole new log to onLog', () => {
    const onLog = vi.fn();
    render(<StandaloneAgentView log="before" onLog={onLog} />);
    fireEvent.change(agentInput(), { target: { value: 'x' } });

    const notCancelled = fireEvent.submit(agentInput().form!);

    expect(notCancelled).toBe(false);
    expect(onLog).toHaveBeenCalledExactlyOnceWith('before\n나: x');
    expect(agentInput().value).toBe('');
  });
});
