import { Spinner } from './Spinner';

export interface SubmitButtonProps {
  busy: boolean;
  label: string;
  busyLabel: string;
}

/** The accent button that sends a sign-in form; disabled, with a spinner, while the form is busy. */
export function SubmitButton({ busy, label, busyLabel }: SubmitButtonProps) {
  return (
    <button
      type="submit"
      disabled={busy}
      className="flex w-full items-center justify-center gap-2 rounded-xl bg-accent px-4 py-3 font-mono text-sm font-semibold tracking-wide text-on-accent transition hover:bg-accent-dim disabled:opacity-70"
    >
      {busy && <Spinner />}
      {busy ? busyLabel : label}
    </button>
  );
}
