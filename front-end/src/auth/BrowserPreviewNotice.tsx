import type { AuthRuntime } from '../gateways';
import { translate } from '../i18n';
import { NoticeBox } from './NoticeBox';

export interface BrowserPreviewNoticeProps {
  runtime: AuthRuntime;
  needsSetup: boolean;
}

/** Tells the user that an ordinary browser only shows a preview on demo data. */
export function BrowserPreviewNotice({ runtime, needsSetup }: BrowserPreviewNoticeProps) {
  if (runtime !== 'browserMock') return null;
  return (
    <NoticeBox tone="info">
      <strong className="font-semibold text-text-primary">{translate('auth.browserMode')}</strong>{' '}
      {translate('auth.mockCoreConnection')}{' '}
      {translate(needsSetup ? 'auth.mockCreatePassword' : 'auth.mockUsePassword')}
    </NoticeBox>
  );
}
