/** The html attribute the stylesheet reads to hold every endless animation still. */
export const RESTING_ATTRIBUTE = 'data-resting';

/**
 * Marks the page as resting while nobody can be watching it: its window has no focus or is hidden.
 * The window is drawn on the processor, where each frame of an animation costs the same however
 * small the change; a pulse left running behind another program's window kept the idle program
 * busy. Gives the function that stops following the window.
 */
export function restWhileUnattended(target: Window = window): () => void {
  const { document } = target;
  const update = () => {
    document.documentElement.toggleAttribute(RESTING_ATTRIBUTE, document.hidden || !document.hasFocus());
  };
  target.addEventListener('focus', update);
  target.addEventListener('blur', update);
  document.addEventListener('visibilitychange', update);
  update();
  return () => {
    target.removeEventListener('focus', update);
    target.removeEventListener('blur', update);
    document.removeEventListener('visibilitychange', update);
  };
}
