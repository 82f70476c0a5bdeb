// The main window's application.
import { createRoot } from 'react-dom/client';
import { StrictMode } from 'react';
import './main-app.css';
import './shell/shell.css';
import { MainRoot } from './app/main-root';

export function renderApp(root: HTMLElement): void {
  createRoot(root).render(
    <StrictMode>
      <MainRoot />
    </StrictMode>,
  );
}

