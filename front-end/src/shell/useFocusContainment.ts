import { type RefObject, useEffect, useState } from 'react';

const FOCUSABLE = 'button, input, select, textarea, a[href], [tabindex]';
const FIELD = 'input, select, textarea';

// A dialog's close mark carries `data-dialog-close`: it takes the focus on opening only when
// nothing else can. A pop-up (a card's menu) carries `data-popup-trigger` with the id of the
// button that opened it: once the pop-up is gone, that button stands for the control inside it
// that opened a dialog.
const CLOSE_MARK = 'data-dialog-close';
const POPUP_TRIGGER = 'data-popup-trigger';

interface OpenPanel {
  panel: HTMLElement;
  /** What had the focus when the panel opened, and what stands for it once it is gone. */
  openers: readonly HTMLElement[];
}

// The open modal panels, in the order they opened: only the last one holds the keyboard.
const openPanels: OpenPanel[] = [];

function focusableIn(panel: HTMLElement): HTMLElement[] {
  return [...panel.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (element) =>
      !(element as HTMLButtonElement).disabled && element.getAttribute('tabindex') !== '-1' && element.getClientRects().length > 0,
  );
}

/** The field a dialog opens on when it names none itself: its first field, else its first control. */
function firstStop(panel: HTMLElement): HTMLElement | undefined {
  const controls = focusableIn(panel);
  return (
    controls.find((control) => control.matches(FIELD)) ??
    controls.find((control) => !control.hasAttribute(CLOSE_MARK)) ??
    controls[0]
  );
}

/** Whether `element` can take the focus back: still in `panel`, and not disabled. */
function usableIn(panel: HTMLElement, element: HTMLElement | null): element is HTMLElement {
  return element !== null && panel.contains(element) && !(element as HTMLButtonElement).disabled;
}

/**
 * The controls the focus goes back to when the panel closes, in order: the one that had the focus
 * when it opened; the button of the pop-up that control sat in (the card's menu, which closes as
 * it opens the dialog); for a panel opened from inside another, that panel's own openers (the
 * settings button, for the export dialog that the settings' button replaced).
 */
function openersOf(active: Element | null): HTMLElement[] {
  if (!(active instanceof HTMLElement) || active === document.body) return [];
  const openers = [active];
  const trigger = active.closest(`[${POPUP_TRIGGER}]`)?.getAttribute(POPUP_TRIGGER);
  const triggerElement = trigger === null || trigger === undefined ? null : document.getElementById(trigger);
  if (triggerElement !== null) openers.push(triggerElement);
  const outer = [...openPanels].reverse().find(({ panel }) => panel.contains(active));
  if (outer !== undefined) openers.push(...outer.openers);
  return openers;
}

// WebKitGTK reports Shift+Tab (GDK's ISO_Left_Tab) with the key "Unidentified": only its code
// still says Tab, so a test of the key alone let the focus walk backwards out of the dialog.
const isTab = (event: KeyboardEvent) => event.key === 'Tab' || event.code === 'Tab';

/**
 * The keyboard focus of a modal panel. On opening, the focus moves inside (a dialog that names a
 * field of its own focuses it by its own timer, which runs after this one); Tab and Shift+Tab stay
 * inside while it is the topmost panel, wrapping at both ends, and a press made while the focus is
 * still outside enters it; a control disabled while the dialog works, whose focus the web engine
 * leaves on the page's body, gets it back once the dialog is idle again; on closing, the focus goes
 * back to the control that opened it, or what stands for that control, or else to the page's main
 * region. No key closes anything.
 *
 * `opener` names the control that opened the panel where the focus no longer says it: a panel
 * opened on a command's answer, after the control that sent it was disabled and lost the focus.
 */
export function useFocusContainment(panel: RefObject<HTMLElement | null>, opener?: HTMLElement | null): void {
  // Read while the panel first renders, before any of its fields takes the focus.
  const [openers] = useState(() => [...(opener ? [opener] : []), ...openersOf(document.activeElement)]);

  useEffect(() => {
    const own = panel.current;
    if (own === null) return undefined;
    const entry: OpenPanel = { panel: own, openers };
    openPanels.push(entry);

    const enter = window.setTimeout(() => {
      if (!own.contains(document.activeElement)) firstStop(own)?.focus();
    }, 0);

    const onKeyDown = (event: KeyboardEvent) => {
      if (!isTab(event) || openPanels.at(-1) !== entry) return;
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

    // A dialog disables its fields and buttons while it saves, and the web engine moves the focus
    // of a control it disables to the page's body, where Enter and typing reach nothing, so a failed
    // save left the person with no keyboard. Once the dialog is idle again the focus goes back to
    // the control that had it, or, where that one stays disabled (a save that waits for a reload),
    // to the dialog's first field; never to another button, which Enter would press.
    let focusedInside: HTMLElement | null = null;
    const onFocusIn = (event: FocusEvent) => {
      if (event.target instanceof HTMLElement) focusedInside = event.target;
    };
    own.addEventListener('focusin', onFocusIn);
    const refocus = new MutationObserver(() => {
      const active = document.activeElement;
      if ((active !== null && active !== document.body) || focusedInside === null || openPanels.at(-1) !== entry) return;
      const field = focusableIn(own).find((control) => control.matches(FIELD));
      (usableIn(own, focusedInside) ? focusedInside : field)?.focus();
    });
    refocus.observe(own, { subtree: true, attributes: true, attributeFilter: ['disabled'] });

    return () => {
      window.clearTimeout(enter);
      document.removeEventListener('keydown', onKeyDown);
      own.removeEventListener('focusin', onFocusIn);
      refocus.disconnect();
      openPanels.splice(openPanels.indexOf(entry), 1);
      // Only a focus that went with the panel is given back; one already placed elsewhere stays.
      const active = document.activeElement;
      if (active !== null && active !== document.body && !own.contains(active)) return;
      const main = document.querySelector<HTMLElement>('main');
      for (const candidate of main === null ? openers : [...openers, main]) {
        if (!candidate.isConnected) continue;
        candidate.focus();
        if (document.activeElement === candidate) return;
      }
    };
  }, [panel, openers]);
}
