import { type ChangeEvent, type FormEvent, useEffect, useRef } from 'react';

import type { UserProfile } from '../gateways';
import { translate } from '../i18n';
import { DialogActions, DialogFrame, DialogHeader, draftValues, ErrorLine, SECONDARY_BUTTON, TextField, useDialogAction, useDraft } from '../vault';
import { ProfileAvatar } from './ProfileAvatar';

export const MAX_AVATAR_BYTES = 2_097_152;
const AVATAR_TYPES = ['image/jpeg', 'image/png'];
const NAME_MAX_LENGTH = 120;
const EMAIL_MAX_LENGTH = 254;

export interface ProfileDialogProps {
  open: boolean;
  profile: UserProfile;
  isLoading: boolean;
  onSave: (profile: UserProfile) => Promise<unknown>;
  onClose: () => void;
}

function readAsDataUrl(file: File): Promise<string | null> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === 'string' ? reader.result : null);
    reader.onerror = () => reject(reader.error ?? new Error('read failed'));
    reader.readAsDataURL(file);
  });
}

/**
 * Whether a photo's data URL decodes as a picture. Its name and type say PNG or JPEG, but its bytes
 * may be anything: kept undecoded, the avatar would show a broken picture wherever it appears.
 */
async function decodesAsImage(dataUrl: string): Promise<boolean> {
  const image = new Image();
  image.src = dataUrl;
  try {
    await image.decode();
    return true;
  } catch {
    return false;
  }
}

export function ProfileDialog({ open, profile, isLoading, onSave, onClose }: ProfileDialogProps) {
  const { draft: held, clear, edit, follow, reloading, reloadingNow } = useDraft<UserProfile>();
  const { busy: saving, error, setError, settle } = useDialogAction('errors.refusedSaveKept');
  const fileInput = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (open) return;
    clear();
    setError(null);
  }, [open, clear, setError]);

  // A profile replaced while open (a reload) is followed: what the person changed stays over it.
  useEffect(() => {
    if (open) follow(profile);
  }, [open, profile, follow]);

  if (!open) return null;

  const draft = held === null ? profile : draftValues(held);

  const close = () => {
    if (!saving) onClose();
  };

  const choosePhoto = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    // Reset so that choosing the same file again is noticed.
    event.target.value = '';
    if (file === undefined) return;
    if (!AVATAR_TYPES.includes(file.type)) {
      setError(translate('profile.invalidImageType'));
      return;
    }
    if (file.size > MAX_AVATAR_BYTES) {
      setError(translate('profile.imageTooLarge'));
      return;
    }
    try {
      const dataUrl = await readAsDataUrl(file);
      if (dataUrl === null) return;
      if (!(await decodesAsImage(dataUrl))) {
        setError(translate('errors.imageRead'));
        return;
      }
      edit((current) => ({ ...current, avatarDataUrl: dataUrl }));
      setError(null);
    } catch {
      setError(translate('errors.imageRead'));
    }
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (reloadingNow()) return;
    const email = draft.email.trim();
    if (email !== '' && (!email.includes('@') || /\s/.test(email))) {
      setError(translate('profile.invalidEmail'));
      return;
    }
    const request = { name: draft.name.trim(), email, avatarDataUrl: draft.avatarDataUrl ?? null };
    if ((await settle(() => onSave(request), 'errors.profileSave')) === 'done') onClose();
  };

  return (
    <DialogFrame layer="credential" onBackdropPress={close} labelledBy="profile-title">
      <DialogHeader eyebrow={translate('auth.localAccount')} title={translate('profile.title')} titleId="profile-title" onClose={close} />
      {isLoading ? (
        <p className="mt-6 text-sm text-text-secondary">{translate('profile.loading')}</p>
      ) : (
        <form className="mt-5 flex flex-col gap-4" onSubmit={(event) => void submit(event)}>
          <div className="flex items-center gap-4">
            <ProfileAvatar name={draft.name} avatarDataUrl={draft.avatarDataUrl} className="h-20 w-20 text-2xl" />
            <div className="flex flex-col gap-2">
              <div className="flex flex-wrap gap-2">
                <button type="button" className={SECONDARY_BUTTON} disabled={saving} onClick={() => fileInput.current?.click()}>
                  {translate('profile.uploadImage')}
                </button>
                {draft.avatarDataUrl !== null && (
                  <button
                    type="button"
                    className={SECONDARY_BUTTON}
                    disabled={saving}
                    onClick={() => edit((current) => ({ ...current, avatarDataUrl: null }))}
                  >
                    {translate('profile.removePhoto')}
                  </button>
                )}
              </div>
              <input
                ref={fileInput}
                type="file"
                accept="image/jpeg,image/png"
                className="hidden"
                data-testid="profile-photo-input"
                disabled={saving}
                onChange={(event) => void choosePhoto(event)}
              />
              <p className="text-xs text-text-muted">{translate('profile.photoHint')}</p>
            </div>
          </div>
          <TextField
            label={translate('common.name')}
            maxLength={NAME_MAX_LENGTH}
            value={draft.name}
            disabled={saving}
            onType={(name) => edit((current) => ({ ...current, name }))}
          />
          <TextField
            label={translate('profile.email')}
            type="email"
            maxLength={EMAIL_MAX_LENGTH}
            value={draft.email}
            disabled={saving}
            onType={(email) => edit((current) => ({ ...current, email }))}
          />
          <ErrorLine text={error} />
          <DialogActions onCancel={close} busy={saving} submitDisabled={reloading} submitLabel={translate('profile.save')} busyLabel={translate('common.saving')} />
        </form>
      )}
    </DialogFrame>
  );
}
