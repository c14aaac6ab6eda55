import type { ComponentType } from 'react';

import { type CatalogueKey, translate } from '../i18n';
import { DevicesIcon, type IconProps, LogoImage, NoCostIcon, ShieldCheckIcon, SmileIcon } from '../shell';
import { VersionBadge } from './VersionBadge';

const FEATURES: readonly { icon: ComponentType<IconProps>; title: CatalogueKey; description: CatalogueKey }[] = [
  { icon: ShieldCheckIcon, title: 'auth.totallyYours', description: 'auth.totallyYoursDesc' },
  { icon: NoCostIcon, title: 'auth.freeHundred', description: 'auth.freeHundredDesc' },
  { icon: SmileIcon, title: 'auth.noRoundabouts', description: 'auth.noRoundaboutsDesc' },
  { icon: DevicesIcon, title: 'auth.atYourPace', description: 'auth.atYourPaceDesc' },
];

/** The right half of the sign-in screen: what Quillora promises. */
export function FeaturePanel() {
  return (
    <section className="panel relative flex flex-col gap-6 p-7">
      <div className="flex flex-col gap-3">
        <p className="font-mono text-xs font-semibold tracking-widest text-accent">{translate('auth.eyebrow')}</p>
        <h2 className="text-3xl leading-tight font-semibold tracking-tight">
          <span className="block text-text-primary">{translate('auth.titleLineOne')}</span>
          <span className="block text-text-secondary">{translate('auth.titleLineTwo')}</span>
        </h2>
      </div>
      <div className="relative grid grid-cols-2 gap-4">
        {FEATURES.map(({ icon: Icon, title, description }) => (
          <div key={title} className="flex flex-col gap-2 rounded-xl border border-border bg-surface-deep p-4">
            <Icon size={28} className="text-accent" />
            <h3 className="text-sm font-semibold text-text-primary">{translate(title)}</h3>
            <p className="text-xs leading-relaxed text-text-secondary">{translate(description)}</p>
          </div>
        ))}
        <div
          aria-hidden="true"
          className="brand-icon pointer-events-none absolute top-1/2 left-1/2 size-14 -translate-x-1/2 -translate-y-1/2 rounded-2xl bg-surface shadow-[0_0_36px_#0ea5e966]"
        >
          <LogoImage size={28} />
        </div>
      </div>
      <div className="mt-auto flex justify-end">
        <VersionBadge />
      </div>
    </section>
  );
}
