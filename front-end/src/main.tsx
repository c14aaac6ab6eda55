// First, so the question it asks goes out before the rest of the page's script is evaluated.
import { earlyAppSettings } from './shell/earlyAppSettings';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { bootstrapAppSettings } from './shell/bootstrap';
import { MainWindowRoot } from './MainWindowRoot';
import { isSpotlightPage } from './shell/pageWindow';
import { restWhileUnattended } from './shell/pageRest';
import { SpotlightWindowRoot } from './spotlight';
import './shell/styles.css';

export async function startPage(): Promise<void> {
  restWhileUnattended();
  // Language and theme are in force before the first render, so nothing is drawn twice.
  await bootstrapAppSettings(earlyAppSettings ?? undefined);
  const rootElement = document.getElementById('root');
  if (rootElement === null) {
    throw new Error('Quillora root element was not found.');
  }
  const spotlight = isSpotlightPage(window.location.search);
  if (spotlight) {
    document.documentElement.classList.add('spotlight-window');
  }
  createRoot(rootElement).render(<StrictMode>{spotlight ? <SpotlightWindowRoot /> : <MainWindowRoot />}</StrictMode>);
}

void startPage();
