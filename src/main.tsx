import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppView } from './AppView';
import './index.css';

// A page without the mount point stays empty rather than failing.
const rootElement = document.getElementById('root');
if (rootElement) {
  createRoot(rootElement).render(
    <StrictMode>
      <AppView />
    </StrictMode>,
  );
}
