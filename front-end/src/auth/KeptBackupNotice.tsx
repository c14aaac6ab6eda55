import { Fragment, type ReactNode } from 'react';

import { savedAtText, translateParts } from '../i18n';
import type { KeptBackup } from './authStore';
import { NoticeBox } from './NoticeBox';

export interface KeptBackupNoticeProps {
  kept: KeptBackup;
}

/**
 * The sign-in's word on the backup a lock kept what the session had in: its file's name, so that the
 * person finds that one among the others in the backups folder, and when it was written. Where the
 * master password changed on another machine, the re-key's own warning above says so; this adds
 * that the backup opens with the master password the session was signed in with.
 */
export function KeptBackupNotice({ kept }: KeptBackupNoticeProps) {
  // The name is 82 characters without a blank: it breaks where the box ends rather than running out
  // of it. A name the lock left out keeps its placeholder in sight, as every missing value does.
  const file = kept.fileName === null ? null : <span className="font-mono wrap-anywhere">{kept.fileName}</span>;
  const parts = translateParts<ReactNode>(kept.rekeyedElsewhere ? 'auth.lockedKeptBackupRekeyed' : 'auth.lockedKeptBackup', {
    savedAt: savedAtText(kept.savedAt),
    file,
  });
  return (
    <NoticeBox tone="warning">
      {parts.map((part, index) => (
        <Fragment key={index}>{part}</Fragment>
      ))}
    </NoticeBox>
  );
}
