import { useEffect } from 'react';

import { setWindowFocus, showWindow } from '../bridge/window';

function preventContextMenu(event: Event): void {
  event.preventDefault();
}

/**
 * Root of the `main` window. The window is created hidden; once the first screen has been drawn,
 * the page shows its own window and then asks for focus, so the user never sees an empty frame.
 */
export function MainWindowRoot() {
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

  return null;
}
