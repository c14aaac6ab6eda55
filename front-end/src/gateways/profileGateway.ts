import { callCommand, callSave } from './command';
import type { UserProfile } from './contract';

export const PROFILE_COMMANDS = {
  GET_PROFILE: 'get_user_profile',
  UPDATE_PROFILE: 'update_user_profile',
} as const;

/** What the profile dialog shows before the first answer arrives. */
export const EMPTY_PROFILE: Readonly<UserProfile> = Object.freeze({ name: '', email: '', avatarDataUrl: null });

export interface ProfileGateway {
  getProfile(): Promise<UserProfile>;
  updateProfile(profile: UserProfile): Promise<UserProfile>;
}

export const desktopProfileGateway: ProfileGateway = {
  getProfile: () => callCommand(PROFILE_COMMANDS.GET_PROFILE),
  updateProfile: ({ name, email, avatarDataUrl }) =>
    callSave(PROFILE_COMMANDS.UPDATE_PROFILE, { name, email, avatarDataUrl }),
};
