// The mini player's page.
import { createRoot } from 'react-dom/client';
import { StrictMode } from 'react';
import './MiniPlayerApp.css';
import { MiniRoot } from './app/mini-root';

export function renderMini(root: HTMLElement): void {
  createRoot(root).render(
    <StrictMode>
      <MiniRoot />
    </StrictMode>,
  );
}
