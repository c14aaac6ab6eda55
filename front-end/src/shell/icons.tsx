import type { ReactNode, SVGProps } from 'react';

export type IconProps = Omit<SVGProps<SVGSVGElement>, 'children'> & { size?: number };

// Every icon is a 24-unit figure stroked in the current text colour; the tile or text around it
// decides the colour, so one icon serves both themes.
function makeIcon(name: string, defaultSize: number, strokeWidth: number, figure: ReactNode) {
  function Icon({ size = defaultSize, ...rest }: IconProps) {
    return (
      <svg
        xmlns="http://www.w3.org/2000/svg"
        viewBox="0 0 24 24"
        width={size}
        height={size}
        fill="none"
        stroke="currentColor"
        strokeWidth={strokeWidth}
        strokeLinecap="round"
        strokeLinejoin="round"
        aria-hidden="true"
        focusable="false"
        {...rest}
      >
        {figure}
      </svg>
    );
  }
  Icon.displayName = name;
  return Icon;
}

// The main shape of some icons is filled with the current colour at 15 %.
const TINT = { fill: 'currentColor', fillOpacity: 0.15 } as const;

export const LockIcon = makeIcon(
  'LockIcon',
  24,
  1.5,
  <>
    <rect x="4.5" y="10.5" width="15" height="10.5" rx="2" {...TINT} />
    <path d="M7.5 10.5V7a4.5 4.5 0 0 1 9 0v3.5" />
    <path d="M12 14.5v3" />
  </>,
);

export const ShieldCheckIcon = makeIcon(
  'ShieldCheckIcon',
  28,
  1.5,
  <>
    <path d="M12 2.75 4.5 5.5v6c0 4.6 3.2 8.4 7.5 9.75 4.3-1.35 7.5-5.15 7.5-9.75v-6L12 2.75Z" {...TINT} />
    <path d="m8.75 12 2.25 2.25 4.25-4.5" />
  </>,
);

export const NoCostIcon = makeIcon(
  'NoCostIcon',
  28,
  1.5,
  <>
    <path
      d="M14.5 8.5c-.5-.7-1.4-1.1-2.5-1.1-1.5 0-2.6.8-2.6 2s1.1 1.7 2.6 2.1 2.6.9 2.6 2.1-1.1 2-2.6 2c-1.1 0-2-.4-2.5-1.1M12 6v1.4M12 16.6V18"
      strokeOpacity={0.15}
    />
    <circle cx="12" cy="12" r="9" />
    <path d="m5.6 5.6 12.8 12.8" />
  </>,
);

export const KeyIcon = makeIcon(
  'KeyIcon',
  18,
  1.8,
  <>
    <circle cx="7.5" cy="15.5" r="4" />
    <path d="m10.3 12.7 9.2-9.2M16.5 6.5l2.5 2.5M14 9l2 2" />
  </>,
);

export const SmileIcon = makeIcon(
  'SmileIcon',
  28,
  1.5,
  <>
    <circle cx="12" cy="12" r="9" {...TINT} />
    <path d="M8.5 14.25a4.5 4.5 0 0 0 7 0" />
    <path d="M9 9.5h.01M15 9.5h.01" />
  </>,
);

export const DevicesIcon = makeIcon(
  'DevicesIcon',
  28,
  1.5,
  <>
    <rect x="2.5" y="4.5" width="13" height="9.5" rx="1.5" {...TINT} />
    <path d="M6.5 18h5M9 14v4" />
    <rect x="17" y="8.5" width="4.5" height="11" rx="1" />
    <path d="M19.25 17h.01" />
  </>,
);

export const GridIcon = makeIcon(
  'GridIcon',
  18,
  2,
  <>
    <rect x="4" y="4" width="6.5" height="6.5" rx="1" />
    <rect x="13.5" y="4" width="6.5" height="6.5" rx="1" />
    <rect x="4" y="13.5" width="6.5" height="6.5" rx="1" />
    <rect x="13.5" y="13.5" width="6.5" height="6.5" rx="1" />
  </>,
);

export const FolderLockIcon = makeIcon(
  'FolderLockIcon',
  18,
  1.8,
  <>
    <path d="M10 19.5H4.5a2 2 0 0 1-2-2v-11a2 2 0 0 1 2-2h4l2 2.5h8a2 2 0 0 1 2 2V10" />
    <rect x="13" y="15" width="8" height="5.5" rx="1" />
    <path d="M15 15v-1.5a2 2 0 0 1 4 0V15" />
  </>,
);

export const UserIcon = makeIcon(
  'UserIcon',
  16,
  1.8,
  <>
    <circle cx="12" cy="8" r="4" />
    <path d="M4.5 20.5a7.5 7.5 0 0 1 15 0" />
  </>,
);

export const SettingsIcon = makeIcon(
  'SettingsIcon',
  18,
  1.8,
  <>
    <circle cx="12" cy="12" r="3" />
    <path d="M19.4 15a1.7 1.7 0 0 0 .3 1.8l.1.1a2 2 0 1 1-2.8 2.8l-.1-.1a1.7 1.7 0 0 0-1.8-.3 1.7 1.7 0 0 0-1 1.5V21a2 2 0 1 1-4 0v-.1a1.7 1.7 0 0 0-1.1-1.5 1.7 1.7 0 0 0-1.8.3l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1a1.7 1.7 0 0 0 .3-1.8 1.7 1.7 0 0 0-1.5-1H3a2 2 0 1 1 0-4h.1a1.7 1.7 0 0 0 1.5-1.1 1.7 1.7 0 0 0-.3-1.8l-.1-.1a2 2 0 1 1 2.8-2.8l.1.1a1.7 1.7 0 0 0 1.8.3H9a1.7 1.7 0 0 0 1-1.5V3a2 2 0 1 1 4 0v.1a1.7 1.7 0 0 0 1 1.5 1.7 1.7 0 0 0 1.8-.3l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1a1.7 1.7 0 0 0-.3 1.8V9a1.7 1.7 0 0 0 1.5 1H21a2 2 0 1 1 0 4h-.1a1.7 1.7 0 0 0-1.5 1Z" />
  </>,
);

export const SearchIcon = makeIcon(
  'SearchIcon',
  16,
  1.8,
  <>
    <circle cx="11" cy="11" r="7" />
    <path d="m20 20-3.9-3.9" />
  </>,
);

export const ShareIcon = makeIcon(
  'ShareIcon',
  14,
  1.8,
  <>
    <circle cx="18" cy="5" r="3" />
    <circle cx="6" cy="12" r="3" />
    <circle cx="18" cy="19" r="3" />
    <path d="m8.6 13.5 6.8 4M15.4 6.5l-6.8 4" />
  </>,
);

export const MoreIcon = makeIcon(
  'MoreIcon',
  14,
  2,
  <>
    <circle cx="12" cy="5" r="1" />
    <circle cx="12" cy="12" r="1" />
    <circle cx="12" cy="19" r="1" />
  </>,
);

export const EyeIcon = makeIcon(
  'EyeIcon',
  16,
  2,
  <>
    <path d="M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12Z" />
    <circle cx="12" cy="12" r="3" />
  </>,
);

export const EyeOffIcon = makeIcon(
  'EyeOffIcon',
  16,
  1.8,
  <>
    <path d="M10.6 5.1A10.4 10.4 0 0 1 12 5c6.4 0 10 7 10 7a17.6 17.6 0 0 1-2.6 3.6M6.6 6.6C3.6 8.6 2 12 2 12s3.6 7 10 7a9.6 9.6 0 0 0 5.4-1.6" />
    <path d="M9.9 9.9a3 3 0 0 0 4.2 4.2" />
    <path d="m3 3 18 18" />
  </>,
);

export const ChevronDownIcon = makeIcon('ChevronDownIcon', 12, 2, <path d="m6 9 6 6 6-6" />);

export const LogoutIcon = makeIcon(
  'LogoutIcon',
  14,
  1.8,
  <>
    <path d="M9 21H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h4" />
    <path d="m16 17 5-5-5-5M21 12H9" />
  </>,
);

export const PlusIcon = makeIcon('PlusIcon', 14, 2.5, <path d="M12 5v14M5 12h14" />);

export const CloseIcon = makeIcon('CloseIcon', 14, 2, <path d="M18 6 6 18M6 6l12 12" />);

export const StarIcon = makeIcon(
  'StarIcon',
  16,
  1.8,
  <path d="m12 2.5 2.9 6 6.6.9-4.8 4.6 1.2 6.5L12 17.4l-5.9 3.1 1.2-6.5-4.8-4.6 6.6-.9L12 2.5Z" />,
);

export const EditIcon = makeIcon(
  'EditIcon',
  16,
  1.8,
  <>
    <path d="M4 20h16" />
    <path d="M15.5 4.5a2.1 2.1 0 0 1 3 3L8 18l-4 1 1-4L15.5 4.5Z" />
  </>,
);

export const CloneIcon = makeIcon(
  'CloneIcon',
  16,
  1.8,
  <>
    <rect x="8" y="8" width="13" height="13" rx="2" />
    <path d="M4 16c-1.1 0-2-.9-2-2V4c0-1.1.9-2 2-2h10c1.1 0 2 .9 2 2" />
  </>,
);

export const TrashIcon = makeIcon(
  'TrashIcon',
  16,
  1.8,
  <>
    <path d="M3 6h18M8 6V4a2 2 0 0 1 2-2h4a2 2 0 0 1 2 2v2" />
    <path d="M19 6 18 20a2 2 0 0 1-2 2H8a2 2 0 0 1-2-2L5 6" />
    <path d="M10 11v6M14 11v6" />
  </>,
);

export const CopyIcon = makeIcon(
  'CopyIcon',
  16,
  1.8,
  <>
    <rect x="9" y="9" width="12" height="12" rx="2" />
    <path d="M5 15H4a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2h9a2 2 0 0 1 2 2v1" />
  </>,
);

export const RefreshIcon = makeIcon(
  'RefreshIcon',
  16,
  1.8,
  <>
    <path d="M21 12a9 9 0 0 0-15.5-6.2L3 8.3" />
    <path d="M3 3v5.3h5.3" />
    <path d="M3 12a9 9 0 0 0 15.5 6.2L21 15.7" />
    <path d="M21 21v-5.3h-5.3" />
  </>,
);

export const CardIcon = makeIcon(
  'CardIcon',
  18,
  1.8,
  <>
    <rect x="2" y="5" width="20" height="14" rx="2" />
    <path d="M2 10h20M6 15h4" />
  </>,
);

export const NoteIcon = makeIcon(
  'NoteIcon',
  18,
  1.8,
  <>
    <path d="M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8l-6-6Z" />
    <path d="M14 2v6h6" />
    <path d="M8 13h8M8 17h5" />
  </>,
);
