/**
 * Marks the page as resting (the html attribute `data-resting`, which holds every endless animation
 * still) while nobody can be watching it: its window has no focus or is hidden. The window is drawn
 * on the processor, where each change of its picture costs the same however small; a pulse left
 * running behind another program's window kept the idle program busy.
 */
export function restWhileUnattended(target: Window = window): void {
  const { document } = target;
  const update = () => {
    document.documentElement.toggleAttribute('data-resting', document.hidden || !document.hasFocus());
  };
  target.addEventListener('focus', update);
  target.addEventListener('blur', update);
  document.addEventListener('visibilitychange', update);
  update();
}
