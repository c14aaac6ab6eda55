import { cleanup, render } from '@testing-library/react';
import type { ComponentType } from 'react';
import { afterEach, describe, expect, it } from 'vitest';

import * as icons from './icons';

afterEach(cleanup);

// Each icon's own default size and stroke width.
const ICONS: [keyof typeof icons, number, number][] = [
  ['LockIcon', 24, 1.5],
  ['ShieldCheckIcon', 28, 1.5],
  ['NoCostIcon', 28, 1.5],
  ['KeyIcon', 18, 1.8],
  ['SmileIcon', 28, 1.5],
  ['DevicesIcon', 28, 1.5],
  ['GridIcon', 18, 2],
  ['FolderLockIcon', 18, 1.8],
  ['UserIcon', 16, 1.8],
  ['SettingsIcon', 18, 1.8],
  ['SearchIcon', 16, 1.8],
  ['ShareIcon', 14, 1.8],
  ['MoreIcon', 14, 2],
  ['EyeIcon', 16, 2],
  ['EyeOffIcon', 16, 1.8],
  ['ChevronDownIcon', 12, 2],
  ['LogoutIcon', 14, 1.8],
  ['PlusIcon', 14, 2.5],
  ['CloseIcon', 14, 2],
  ['StarIcon', 16, 1.8],
  ['EditIcon', 16, 1.8],
  ['CloneIcon', 16, 1.8],
  ['TrashIcon', 16, 1.8],
  ['CopyIcon', 16, 1.8],
  ['RefreshIcon', 16, 1.8],
  ['CardIcon', 18, 1.8],
  ['NoteIcon', 18, 1.8],
];

describe('icons', () => {
  it('cover the whole set', () => {
    expect(ICONS.map(([name]) => name).sort()).toEqual(Object.keys(icons).sort());
  });

  it.each(ICONS)('%s is %i px, stroked %d in the current colour, and takes a size and attributes', (name, size, stroke) => {
    const Icon = icons[name] as ComponentType<icons.IconProps>;
    const { container, rerender } = render(<Icon />);
    const svg = container.querySelector('svg');
    expect(svg?.getAttribute('viewBox')).toBe('0 0 24 24');
    expect([svg?.getAttribute('width'), svg?.getAttribute('height')]).toEqual([String(size), String(size)]);
    expect(svg?.getAttribute('stroke-width')).toBe(String(stroke));
    expect([svg?.getAttribute('fill'), svg?.getAttribute('stroke')]).toEqual(['none', 'currentColor']);
    rerender(<Icon size={40} className="text-accent" />);
    expect(svg?.getAttribute('width')).toBe('40');
    expect(svg?.getAttribute('class')).toBe('text-accent');
  });
});
