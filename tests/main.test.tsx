import { act, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

describe('entry script', () => {
  beforeEach(() => {
    vi.resetModules();
  });

  it('mounts the application view into #root', async () => {
    document.body.innerHTML = '<div id="root"></div>';
    await act(async () => {
      await import('../src/main');
    });
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe(
      '자율 에이전트와 IDE 오케스트레이터',
    );
    expect(document.getElementById('root')!.firstElementChild!.tagName).toBe('MAIN');
  });

  it('renders nothing and reports nothing without #root', async () => {
    const consoleError = vi.spyOn(console, 'error');
    document.body.innerHTML = '<div id="elsewhere"></div>';
    await act(async () => {
      await import('../src/main');
    });
    expect(document.body.innerHTML).toBe('<div id="elsewhere"></div>');
    expect(consoleError).not.toHaveBeenCalled();
  });
});
