import { useCallback, useEffect, useState } from 'react';

import { EMPTY_PROFILE, type ProfileGateway, profileGateway, type UserProfile } from '../gateways';
import { notify } from '../vault';

/** The local profile of the open vault, held by the hook itself, loaded once when it mounts. */
export function useProfile(gateway: ProfileGateway = profileGateway) {
  const [profile, setProfile] = useState<UserProfile>(EMPTY_PROFILE);
  // Only until the first answer: a reload replaces the profile behind an open dialog, never blanks it.
  const [isLoading, setIsLoading] = useState(true);

  const reload = useCallback(async (): Promise<UserProfile> => {
    try {
      const answer = await gateway.getProfile();
      setProfile(answer);
      return answer;
    } finally {
      setIsLoading(false);
    }
  }, [gateway]);

  useEffect(() => {
    // A failed first load stays silent: the header then shows the fallback initials.
    reload().catch(() => undefined);
  }, [reload]);

  const updateProfile = useCallback(
    async (next: UserProfile): Promise<UserProfile> => {
      const answer = await gateway.updateProfile(next);
      setProfile(answer);
      notify('success', 'profile.updated');
      return answer;
    },
    [gateway],
  );

  return { profile, isLoading, reload, updateProfile };
}
