import { type RefObject, useEffect } from 'react';

const FOCUSABLE = 'button, input, select, textarea, a[href], [tabindex]:not([tabindex="-1"])';

// The open modal panels, in the order they opened: only the last one holds the keyboard.
const openPanels: HTMLElement[] = [];

function focusableIn(panel: HTMLElement): HTMLElement[] {
  return [...panel.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (element) => !(element as HTMLButtonElement).disabled && element.getClientRects().length > 0,
  );
}

/**
 * Keeps Tab and Shift+Tab inside the modal panel while it is the topmost one: from its last
 * control Tab goes to its first, from its first Shift+Tab goes to its last, and a press made while
 * the focus is still outside (behind the dimmed backdrop) enters the panel. No key closes anything.
 */
export function useFocusContainment(panel: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const own = panel.current;
    if (own === null) return undefined;
    openPanels.push(own);
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Tab' || openPanels.at(-1) !== own) return;
      const controls = focusableIn(own);
      const first = controls[0];
      const last = controls.at(-1);
      const active = document.activeElement;
      if (first === undefined || last === undefined) {
        event.preventDefault();
        return;
      }
      const inside = active instanceof HTMLElement && own.contains(active);
      if (!inside || (event.shiftKey ? active === first : active === last)) {
        event.preventDefault();
        (event.shiftKey ? last : first).focus();
      }
    };
    document.addEventListener('keydown', onKeyDown);
    return () => {
      document.removeEventListener('keydown', onKeyDown);
      openPanels.splice(openPanels.indexOf(own), 1);
    };
  }, [panel]);
}
