import { translate } from '../i18n';
import { joinClassNames } from '../shell';

/** The first two characters of the trimmed name, upper-cased; "QZ" for a blank name. */
export function profileInitials(name: string): string {
  const trimmed = name.trim();
  return trimmed === '' ? 'QZ' : Array.from(trimmed).slice(0, 2).join('').toUpperCase();
}

export interface ProfileAvatarProps {
  name: string;
  avatarDataUrl: string | null;
  className?: string;
}

/** The round photo of the profile, or its initials without one; the sidebar shows the same. */
export function ProfileAvatar({ name, avatarDataUrl, className }: ProfileAvatarProps) {
  return (
    <span
      className={joinClassNames(
        'inline-flex shrink-0 items-center justify-center overflow-hidden rounded-full border border-border bg-accent/15 font-semibold text-accent',
        className,
      )}
    >
      {avatarDataUrl === null ? (
        profileInitials(name)
      ) : (
        <img src={avatarDataUrl} alt={translate('profile.photoAlt')} className="h-full w-full object-cover" />
      )}
    </span>
  );
}
