import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { MainWindowRoot } from './shell/MainWindowRoot';
import { isSpotlightPage } from './shell/pageWindow';
import './shell/base.css';

export function startPage(): void {
  const rootElement = document.getElementById('root');
  if (rootElement === null) {
    throw new Error('Quillora root element was not found.');
  }
  const spotlight = isSpotlightPage(window.location.search);
  if (spotlight) {
    document.documentElement.classList.add('spotlight-window');
  }
  // The quick-search window's root arrives together with its screen; until then that window
  // renders nothing and stays hidden.
  createRoot(rootElement).render(<StrictMode>{spotlight ? null : <MainWindowRoot />}</StrictMode>);
}

startPage();
