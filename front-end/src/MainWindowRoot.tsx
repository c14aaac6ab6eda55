import { useLayoutEffect } from 'react';

import { AuthGate } from './AuthGate';
import { setWindowFocus, showWindow } from './bridge/window';
import { useAppSettingsStore } from './shell';

function preventContextMenu(event: Event): void {
  event.preventDefault();
}

/**
 * Root of the `main` window. The window is created hidden; once the first screen is in the
 * document, the page shows its own window and then asks for focus, so the user never watches an
 * empty window while the page boots. The request goes out as the screen is committed, not a task
 * later: the engine lays the screen out while the window is being mapped.
 */
export function MainWindowRoot() {
  // Every text is looked up while rendering: a new language or theme re-renders the whole window.
  useAppSettingsStore((state) => state.settings.language);
  useAppSettingsStore((state) => state.resolvedTheme);

  useLayoutEffect(() => {
    document.addEventListener('contextmenu', preventContextMenu);
    // Started inside the promise chain, so a page without the shell's bridge (the browser preview)
    // logs the refusal instead of throwing out of the effect.
    Promise.resolve()
      .then(() => showWindow())
      .then(() => setWindowFocus())
      .catch((error: unknown) => {
        console.error('Error al mostrar la ventana principal:', error);
      });
    return () => {
      document.removeEventListener('contextmenu', preventContextMenu);
    };
  }, []);

  return <AuthGate />;
}
