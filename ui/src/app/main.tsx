// The page's start: the stores are created as their modules load (those
// with settings read local storage then), errors are reported, the root is
// drawn.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles.css';
import { App } from './App';
import { reportPageErrors } from './boot';
import { mark } from '../shared/perf';

mark('quillvane:script');

reportPageErrors();
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
