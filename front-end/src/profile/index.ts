export { ProfileAvatar, profileInitials, type ProfileAvatarProps } from './ProfileAvatar';
export { MAX_AVATAR_BYTES, ProfileDialog, type ProfileDialogProps } from './ProfileDialog';
export { useProfile } from './useProfile';
