import type { EventRecord } from '../bridge/event';
import { callCommand, listenToEvent, type Unlisten } from './command';
import type { SpotlightItem, SpotlightResult } from './contract';

export const SPOTLIGHT_COMMANDS = {
  LIST_ITEMS: 'list_spotlight_items',
  COPY_PRIMARY_SECRET: 'copy_spotlight_secret',
  HIDE_WINDOW: 'hide_spotlight_window',
} as const;

export const SPOTLIGHT_OPEN_EVENT = 'quillora://spotlight-open';

export interface SpotlightGateway {
  listItems(): Promise<SpotlightResult[]>;
  copyPrimarySecret(id: string): Promise<null>;
  hide(): Promise<null>;
  /** Calls `handler` with the whole event record (its payload is null) on every delivery. */
  onOpen(handler: (record: EventRecord<null>) => void): Promise<Unlisten>;
}

function toSpotlightResult({ credentialId, credentialType, name, subtitle }: SpotlightItem): SpotlightResult {
  return { id: credentialId, type: credentialType, name, subtitle };
}

export const desktopSpotlightGateway: SpotlightGateway = {
  listItems: () =>
    callCommand<SpotlightItem[]>(SPOTLIGHT_COMMANDS.LIST_ITEMS).then((items) => items.map(toSpotlightResult)),
  copyPrimarySecret: (id) => callCommand(SPOTLIGHT_COMMANDS.COPY_PRIMARY_SECRET, { credentialId: id }),
  hide: () => callCommand(SPOTLIGHT_COMMANDS.HIDE_WINDOW),
  onOpen: (handler) => listenToEvent<null>(SPOTLIGHT_OPEN_EVENT, handler),
};
