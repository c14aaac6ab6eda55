// Lengths are counted in UTF-16 code units, as the page's strings count them: a character outside
// the Basic Multilingual Plane counts twice. The back end checks a new password again, in characters.
export const MAX_PASSWORD_LENGTH = 1024;
export const MIN_MASTER_PASSWORD_LENGTH = 12;

/**
 * Sends a typed password once. Whatever the answer, `clear` empties and hides what was typed; a
 * refusal also calls `refused`, so the form can put the focus back. The store shows the failure.
 */
export async function sendPassword(send: () => Promise<void>, refused: () => void, clear: () => void): Promise<void> {
  try {
    await send();
  } catch {
    refused();
  } finally {
    clear();
  }
}
