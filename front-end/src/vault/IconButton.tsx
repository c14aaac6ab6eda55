import type { ButtonHTMLAttributes, ReactNode, Ref } from 'react';

import { joinClassNames } from '../shell';

export type IconButtonProps = Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'type' | 'title' | 'children'> & {
  label: string;
  ref?: Ref<HTMLButtonElement> | undefined;
  size?: 'sm' | 'md';
  children: ReactNode;
};

/** A small square button whose title and accessible name are its label; the child is its icon. */
export function IconButton({ label, size = 'md', className, children, ...rest }: IconButtonProps) {
  return (
    <button
      {...rest}
      type="button"
      title={label}
      aria-label={label}
      className={joinClassNames(
        'inline-flex shrink-0 items-center justify-center rounded-lg text-text-secondary transition-colors hover:bg-surface-raised hover:text-text-primary disabled:opacity-50',
        size === 'sm' ? 'h-7 w-7' : 'h-9 w-9',
        className,
      )}
    >
      {children}
    </button>
  );
}
