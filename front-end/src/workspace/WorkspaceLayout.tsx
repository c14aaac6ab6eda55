import type { ReactNode } from 'react';

import { AmbientBackground } from '../shell';

export interface WorkspaceLayoutProps {
  sidebar: ReactNode;
  children: ReactNode;
}

/** The whole window: the sidebar, then the main column; only the main column's content scrolls. */
export function WorkspaceLayout({ sidebar, children }: WorkspaceLayoutProps) {
  return (
    <div className="relative flex h-screen overflow-hidden bg-base text-text-primary">
      <AmbientBackground />
      {sidebar}
      <div className="relative flex min-w-0 flex-1 flex-col">{children}</div>
    </div>
  );
}
