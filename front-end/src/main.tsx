import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { bootstrapAppSettings } from './shell/bootstrap';
import { MainWindowRoot } from './MainWindowRoot';
import { isSpotlightPage } from './shell/pageWindow';
import './shell/styles.css';

export async function startPage(): Promise<void> {
  // Language and theme are in force before the first render, so nothing is drawn twice.
  await bootstrapAppSettings();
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

void startPage();
