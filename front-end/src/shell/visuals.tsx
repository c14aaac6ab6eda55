import type { ImgHTMLAttributes, ReactNode } from 'react';

import { translate } from '../i18n';
import { LockIcon } from './icons';

export interface BrandMarkProps {
  icon: ReactNode;
  compact?: boolean;
}

export function BrandMark({ icon, compact = false }: BrandMarkProps) {
  return (
    <div className="flex items-center gap-2.5">
      <span className={compact ? 'brand-icon size-8 rounded-lg' : 'brand-icon size-9 rounded-xl'}>{icon}</span>
      <span
        className={
          compact
            ? 'font-mono text-base font-semibold text-text-primary'
            : 'font-mono text-xl font-semibold tracking-tight text-text-primary'
        }
      >
        Quillora
      </span>
    </div>
  );
}

export interface AmbientBackgroundProps {
  withGlow?: boolean;
}

export function AmbientBackground({ withGlow = false }: AmbientBackgroundProps) {
  return (
    <>
      <div aria-hidden="true" className="app-dot-grid pointer-events-none fixed inset-0" />
      {withGlow && <div aria-hidden="true" className="app-ambient-glow pointer-events-none fixed" />}
    </>
  );
}

export type LogoImageProps = Omit<ImgHTMLAttributes<HTMLImageElement>, 'src' | 'alt' | 'width' | 'height'> & {
  size?: number;
};

export function LogoImage({ size = 24, style, ...rest }: LogoImageProps) {
  return (
    <img
      src="/images/icon.png"
      alt="Lock"
      width={size}
      height={size}
      style={{ objectFit: 'contain', ...style }}
      {...rest}
    />
  );
}

export interface BootSplashProps {
  message?: string;
}

/** What the main window shows while the page finds out whether the vault is open. */
export function BootSplash({ message }: BootSplashProps) {
  return (
    <div className="relative flex min-h-screen items-center justify-center bg-base p-6">
      <AmbientBackground withGlow />
      <div className="panel relative flex w-full max-w-sm flex-col items-center gap-5 p-8">
        <BrandMark icon={<LockIcon size={18} />} />
        <div
          aria-hidden="true"
          className="size-8 animate-spin rounded-full border-2 border-accent/20 border-t-accent"
        />
        <p className="text-sm text-text-muted">{message ?? translate('auth.bootstrap')}</p>
      </div>
    </div>
  );
}
