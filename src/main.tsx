import { StrictMode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { AppView } from './AppView';
import './index.css';

// A page without the mount point stays empty rather than failing.
const rootElement = document.getElementById('root');
if (rootElement) {
  // During development an edit of this file renders again into the root it
  // made before, so that the page keeps its state.
  const root: Root = import.meta.hot?.data?.root ?? createRoot(rootElement);
  if (import.meta.hot?.data) {
    import.meta.hot.data.root = root;
    import.meta.hot.accept();
  }
  root.render(
    <StrictMode>
      <AppView />
    </StrictMode>,
  );
}
