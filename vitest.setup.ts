import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';

// Without test globals, Testing Library cannot register its own cleanup.
// Build-output tests run without a DOM.
afterEach(() => {
  if (typeof document === 'undefined') return;
  cleanup();
  document.body.innerHTML = '';
});
