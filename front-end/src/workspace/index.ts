export { CredentialList, type CredentialListProps } from './CredentialList';
export { VaultWorkspace, type VaultWorkspaceProps } from './VaultWorkspace';
