import { type RefObject, useCallback, useEffect, useRef } from 'react';

/**
 * Puts the focus into a field when its form mounts and whenever `requestFocus` is called. A field
 * is disabled while its form submits, so a request made meanwhile waits until the field is enabled.
 */
export function useFieldFocus(inputRef: RefObject<HTMLInputElement | null>): () => void {
  const wanted = useRef(true);

  const honour = useCallback(() => {
    const input = inputRef.current;
    if (!wanted.current || input === null || input.disabled) return;
    input.focus();
    wanted.current = false;
  }, [inputRef]);

  // After every commit, so a waiting request is honoured in the render that enables the field.
  useEffect(honour);

  return useCallback(() => {
    wanted.current = true;
    honour();
  }, [honour]);
}
