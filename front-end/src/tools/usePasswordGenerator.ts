import { useCallback, useRef, useState } from 'react';

import { type PasswordGeneratorGateway, passwordGeneratorGateway } from '../gateways';
import { translate } from '../i18n';
import { notify, notifyCopied } from '../vault';
import { usePasswordGeneratorStore } from './passwordGeneratorStore';

/**
 * Generates and copies passwords with the page's options. The generated text lives only here, in
 * the component that asked for it. Every request carries a mark: only the newest one may change
 * the page, so a slow answer never replaces a newer password or one the dialog has since dropped.
 */
export function usePasswordGenerator(gateway: PasswordGeneratorGateway = passwordGeneratorGateway) {
  const options = usePasswordGeneratorStore();
  const [password, setPassword] = useState('');
  const [isGenerating, setIsGenerating] = useState(false);
  const [isCopying, setIsCopying] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const newest = useRef(0);

  const generatePassword = useCallback(async (): Promise<string> => {
    newest.current += 1;
    const mark = newest.current;
    setIsGenerating(true);
    setError(null);
    const { length, includeUppercase, includeLowercase, includeNumbers, includeSymbols } = usePasswordGeneratorStore.getState();
    try {
      const answer = await gateway.generatePassword({ length, includeUppercase, includeLowercase, includeNumbers, includeSymbols });
      if (mark === newest.current) setPassword(answer);
      return answer;
    } catch (failure) {
      if (mark === newest.current) setError(translate('errors.generatePassword'));
      throw failure;
    } finally {
      if (mark === newest.current) setIsGenerating(false);
    }
  }, [gateway]);

  const clearPassword = useCallback(() => {
    newest.current += 1;
    setPassword('');
    setError(null);
    setIsGenerating(false);
  }, []);

  const copyPassword = useCallback(async (): Promise<void> => {
    setIsCopying(true);
    try {
      await gateway.copyPassword(password);
      notifyCopied('feedback.generatedPassword');
    } catch (failure) {
      notify('error', 'errors.copyPassword');
      throw failure;
    } finally {
      setIsCopying(false);
    }
  }, [gateway, password]);

  return {
    password,
    setPassword,
    clearPassword,
    length: options.length,
    setLength: options.setLength,
    includeUppercase: options.includeUppercase,
    setIncludeUppercase: options.setIncludeUppercase,
    includeLowercase: options.includeLowercase,
    setIncludeLowercase: options.setIncludeLowercase,
    includeNumbers: options.includeNumbers,
    setIncludeNumbers: options.setIncludeNumbers,
    includeSymbols: options.includeSymbols,
    setIncludeSymbols: options.setIncludeSymbols,
    isGenerating,
    isCopying,
    error,
    generatePassword,
    copyPassword,
  };
}
