import { useEffect } from 'react';

import { setWindowFocus, showWindow } from '../bridge/window';
import { useAppSettingsStore } from './appSettingsStore';
import { BootSplash } from './visuals';

function preventContextMenu(event: Event): void {
  event.preventDefault();
}

/**
 * Root of the `main` window. The window is created hidden; once the first screen has been drawn,
 * the page shows its own window and then asks for focus, so the user never sees an empty frame.
 */
export function MainWindowRoot() {
  // Every text is looked up while rendering: a new language or theme re-renders the whole window.
  useAppSettingsStore((state) => state.settings.language);
  useAppSettingsStore((state) => state.resolvedTheme);

  useEffect(() => {
    document.addEventListener('contextmenu', preventContextMenu);
    showWindow()
      .then(() => setWindowFocus())
      .catch((error: unknown) => {
        console.error('Error al mostrar la ventana principal:', error);
      });
    return () => {
      document.removeEventListener('contextmenu', preventContextMenu);
    };
  }, []);

  // The splash stands where the sign-in gate goes: it is the gate's screen while the status is unknown.
  return <BootSplash />;
}
