import { previewClipboard, previewState } from './previewState';

/** The page's clipboard has no interface here: the preview's copies cannot work. */
const CLIPBOARD_FAILURE = 'CLIPBOARD_FAILURE';

/** The longest time a bank card's security code or PIN stays on the clipboard. */
export const BANK_SECRET_TTL_SECONDS = 15;

/**
 * Writes `text` to the browser's clipboard and empties it again after `ttlSeconds`, unless a
 * newer copy came since or the user replaced the text meanwhile.
 */
export async function copyWithTtl(text: string, ttlSeconds: number): Promise<void> {
  const clipboard = typeof navigator === 'undefined' ? undefined : navigator.clipboard;
  if (clipboard === undefined) throw new Error(CLIPBOARD_FAILURE);
  previewClipboard.generation += 1;
  const generation = previewClipboard.generation;
  await clipboard.writeText(text);
  setTimeout(() => {
    void clearIfStill(clipboard, text, generation);
  }, ttlSeconds * 1000);
}

async function clearIfStill(clipboard: Clipboard, text: string, generation: number): Promise<void> {
  if (previewClipboard.generation !== generation) return;
  try {
    const current = await clipboard.readText();
    if (current !== text || previewClipboard.generation !== generation) return;
    await clipboard.writeText('');
    previewClipboard.generation += 1;
  } catch {
    // Clearing is a courtesy: a clipboard that can no longer be read or written keeps its text.
  }
}

/** Copies `text` for the vault's clipboard time, read at the moment of the copy. */
export function previewCopy(text: string): Promise<void> {
  return copyWithTtl(text, previewState.clipboardTtlSeconds);
}
