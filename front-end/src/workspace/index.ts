export { VaultWorkspace, type VaultWorkspaceProps } from './VaultWorkspace';
