import { translate } from '../../i18n';
import type { SpotlightGateway } from '../spotlightGateway';
import { DEMO_SPOTLIGHT } from './previewState';

export const previewSpotlightGateway: SpotlightGateway = {
  // Looked up at each call, so the items follow the language in force.
  listItems: () =>
    Promise.resolve([
      { id: 'spot-web', type: 'web', name: 'GitHub', subtitle: DEMO_SPOTLIGHT.webSubtitle },
      { id: 'spot-bank', type: 'bankCard', name: translate('data.bankCardType'), subtitle: DEMO_SPOTLIGHT.bankSubtitle },
      { id: 'spot-note', type: 'secureNote', name: translate('auth.recoveryNote'), subtitle: translate('data.secureNoteType') },
    ]),
  copyPrimarySecret: () => Promise.resolve(null),
  hide: () => Promise.resolve(null),
  onOpen: () => Promise.resolve(() => undefined),
};
