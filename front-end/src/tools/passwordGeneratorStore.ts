import { create } from 'zustand';

export const MIN_GENERATED_LENGTH = 0;
export const MAX_GENERATED_LENGTH = 60;
export const DEFAULT_GENERATED_LENGTH = 16;

export interface PasswordGeneratorState {
  length: number;
  includeUppercase: boolean;
  includeLowercase: boolean;
  includeNumbers: boolean;
  includeSymbols: boolean;
  /** Stores the length clamped to 0..60. */
  setLength(length: number): void;
  setIncludeUppercase(include: boolean): void;
  setIncludeLowercase(include: boolean): void;
  setIncludeNumbers(include: boolean): void;
  setIncludeSymbols(include: boolean): void;
}

/** The generator's options for the life of the page: they outlast the dialog and the session. */
export const usePasswordGeneratorStore = create<PasswordGeneratorState>()((set) => ({
  length: DEFAULT_GENERATED_LENGTH,
  includeUppercase: true,
  includeLowercase: true,
  includeNumbers: true,
  includeSymbols: true,
  setLength: (length) => set({ length: Math.min(MAX_GENERATED_LENGTH, Math.max(MIN_GENERATED_LENGTH, length)) }),
  setIncludeUppercase: (includeUppercase) => set({ includeUppercase }),
  setIncludeLowercase: (includeLowercase) => set({ includeLowercase }),
  setIncludeNumbers: (includeNumbers) => set({ includeNumbers }),
  setIncludeSymbols: (includeSymbols) => set({ includeSymbols }),
}));
