import { act, cleanup, fireEvent, render, renderHook, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { ProfileGateway, UserProfile } from '../gateways';
import { setLanguageSilently } from '../i18n';
import { useFeedbackStore } from '../shell';
import { profileInitials } from './ProfileAvatar';
import { MAX_AVATAR_BYTES, ProfileDialog } from './ProfileDialog';
import { useProfile } from './useProfile';

const ANA: UserProfile = { name: 'Ana Pérez', email: 'ana@example.com', avatarDataUrl: null };

// jsdom decodes no picture: whether a chosen photo decodes is the test's to say.
let photosDecode = true;

beforeEach(() => {
  setLanguageSilently('es');
  useFeedbackStore.setState({ feedback: null });
  photosDecode = true;
  HTMLImageElement.prototype.decode = () => (photosDecode ? Promise.resolve() : Promise.reject(new DOMException('no picture', 'EncodingError')));
});
afterEach(cleanup);

function mountDialog(onSave = vi.fn<(profile: UserProfile) => Promise<unknown>>().mockResolvedValue(ANA), profile = ANA) {
  const onClose = vi.fn();
  render(<ProfileDialog open profile={profile} isLoading={false} onSave={onSave} onClose={onClose} />);
  return { onSave, onClose };
}

const emailInput = () => screen.getByLabelText('Correo electrónico');
const save = () => fireEvent.click(screen.getByRole('button', { name: 'Guardar perfil' }));

function choose(file: File) {
  fireEvent.change(screen.getByTestId('profile-photo-input'), { target: { files: [file] } });
}

function fileOf(type: string, size: number): File {
  const file = new File(['x'], 'photo', { type });
  Object.defineProperty(file, 'size', { value: size });
  return file;
}

describe('profile initials', () => {
  it.each([
    ['Ana Pérez', 'AN'],
    ['  z  ', 'Z'],
    ['   ', 'QZ'],
    ['', 'QZ'],
  ])('"%s" gives "%s"', (name, initials) => expect(profileInitials(name)).toBe(initials));
});

describe('ProfileDialog', () => {
  it.each([
    ['', ''],
    ['  ana@example.com  ', 'ana@example.com'],
  ])('the e-mail "%s" is sent as "%s" with the trimmed name and closes the dialog', async (typed, sent) => {
    const { onSave, onClose } = mountDialog();
    fireEvent.change(screen.getByLabelText('Nombre'), { target: { value: '  Ana  ' } });
    fireEvent.change(emailInput(), { target: { value: typed } });
    save();
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
    expect(onSave).toHaveBeenCalledWith({ name: 'Ana', email: sent, avatarDataUrl: null });
  });

  it.each(['a b@c', 'abc'])('"%s" is refused and nothing is sent', (typed) => {
    const { onSave } = mountDialog();
    fireEvent.change(emailInput(), { target: { value: typed } });
    // The page's own rule, behind the web view's: submit the form directly.
    fireEvent.submit(emailInput().closest('form')!);
    expect(screen.getByRole('alert').textContent).toBe('Ingresa un correo electrónico válido.');
    expect(onSave).not.toHaveBeenCalled();
  });

  it.each([
    ['image/png', MAX_AVATAR_BYTES, null],
    ['image/jpeg', MAX_AVATAR_BYTES + 1, 'La foto de perfil no debe superar 2 MB.'],
    ['image/gif', 10, 'La foto de perfil debe estar en formato JPG o PNG.'],
    ['image/gif', MAX_AVATAR_BYTES + 1, 'La foto de perfil debe estar en formato JPG o PNG.'],
  ])('a %s photo of %i bytes: %s', async (type, size, refusal) => {
    const read = vi.spyOn(FileReader.prototype, 'readAsDataURL');
    mountDialog();
    choose(fileOf(type, size));
    if (refusal === null) {
      expect(await screen.findByAltText('Foto de perfil')).toBeTruthy();
      expect(screen.queryByRole('alert')).toBeNull();
      expect(read).toHaveBeenCalledTimes(1);
    } else {
      expect(screen.getByRole('alert').textContent).toBe(refusal);
      expect(read).not.toHaveBeenCalled();
    }
    read.mockRestore();
  });

  it.each(['image/png', 'image/jpeg'])('a %s photo whose bytes decode as no picture is refused, and the photo held stays', async (type) => {
    const { onSave } = mountDialog(undefined, { ...ANA, avatarDataUrl: 'data:image/png;base64,iVBORw0KGgo=' });
    photosDecode = false;
    choose(fileOf(type, 10));
    expect((await screen.findByRole('alert')).textContent).toBe('No fue posible leer la imagen seleccionada.');
    expect(screen.getByAltText('Foto de perfil').getAttribute('src')).toBe('data:image/png;base64,iVBORw0KGgo=');
    save();
    await waitFor(() => expect(onSave).toHaveBeenCalledWith({ ...ANA, avatarDataUrl: 'data:image/png;base64,iVBORw0KGgo=' }));
  });

  it('choosing the same file twice reads it twice; removing the photo sends null', async () => {
    const read = vi.spyOn(FileReader.prototype, 'readAsDataURL');
    const { onSave } = mountDialog();
    const file = fileOf('image/png', 10);
    choose(file);
    await screen.findByAltText('Foto de perfil');
    choose(file);
    await waitFor(() => expect(read).toHaveBeenCalledTimes(2));
    read.mockRestore();
    fireEvent.click(screen.getByRole('button', { name: 'Quitar foto' }));
    expect(screen.getByText('AN')).toBeTruthy();
    save();
    await waitFor(() => expect(onSave).toHaveBeenCalledWith({ ...ANA, avatarDataUrl: null }));
  });

  it('a refused save (NO_CHANGES_DETECTED) keeps the dialog open with its error', async () => {
    const { onClose } = mountDialog(vi.fn().mockRejectedValue({ code: 'NO_CHANGES_DETECTED', message: 'x' }));
    save();
    expect((await screen.findByRole('alert')).textContent).toBe('No fue posible actualizar el perfil.');
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Guardar perfil' })).toBeTruthy();
  });

  it('shows the loading line instead of the form, and nothing while closed', () => {
    const { rerender } = render(<ProfileDialog open profile={ANA} isLoading onSave={vi.fn()} onClose={vi.fn()} />);
    expect(screen.getByText('Cargando perfil…')).toBeTruthy();
    expect(screen.queryByLabelText('Nombre')).toBeNull();
    rerender(<ProfileDialog open={false} profile={ANA} isLoading={false} onSave={vi.fn()} onClose={vi.fn()} />);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('follows the profile replaced while open: the typed name stays, the untouched fields take the new values, and a save sends both', async () => {
    const onSave = vi.fn().mockResolvedValue(ANA);
    const { rerender } = render(<ProfileDialog open profile={ANA} isLoading={false} onSave={onSave} onClose={vi.fn()} />);
    fireEvent.change(screen.getByLabelText('Nombre'), { target: { value: 'Borrador' } });
    const elsewhere = { name: 'Luis', email: 'luis@example.com', avatarDataUrl: 'data:image/png;base64,AAAA' };
    rerender(<ProfileDialog open profile={elsewhere} isLoading={false} onSave={onSave} onClose={vi.fn()} />);
    expect((screen.getByLabelText('Nombre') as HTMLInputElement).value).toBe('Borrador');
    expect((emailInput() as HTMLInputElement).value).toBe('luis@example.com');
    save();
    await waitFor(() => expect(onSave).toHaveBeenCalledWith({ ...elsewhere, name: 'Borrador' }));
  });
});

describe('useProfile', () => {
  function gateway(overrides: Partial<ProfileGateway> = {}): ProfileGateway {
    return { getProfile: vi.fn().mockResolvedValue(ANA), updateProfile: vi.fn().mockResolvedValue(ANA), ...overrides };
  }

  it('loads once, and a save replaces the profile with the answer and shows the toast', async () => {
    const fake = gateway({ updateProfile: vi.fn().mockResolvedValue({ ...ANA, name: 'Luis' }) });
    const { result } = renderHook(() => useProfile(fake));
    expect(result.current.isLoading).toBe(true);
    await waitFor(() => expect(result.current.isLoading).toBe(false));
    expect(result.current.profile).toEqual(ANA);
    await act(() => result.current.updateProfile(ANA));
    expect(result.current.profile.name).toBe('Luis');
    expect(useFeedbackStore.getState().feedback?.message).toBe('Perfil actualizado correctamente.');
    expect(fake.getProfile).toHaveBeenCalledTimes(1);

    // A later reload replaces the profile behind an open dialog without turning it to its loading line.
    let reloading: Promise<unknown> = Promise.resolve();
    act(() => {
      reloading = result.current.reload();
    });
    expect(result.current.isLoading).toBe(false);
    await act(() => reloading);
    expect(result.current.profile).toEqual(ANA);
  });

  it('a failed first load is silent and keeps the empty profile; a failed save shows no toast', async () => {
    const fake = gateway({
      getProfile: vi.fn().mockRejectedValue({ code: 'VAULT_LOCKED' }),
      updateProfile: vi.fn().mockRejectedValue({ code: 'NO_CHANGES_DETECTED' }),
    });
    const { result } = renderHook(() => useProfile(fake));
    await waitFor(() => expect(result.current.isLoading).toBe(false));
    expect(result.current.profile).toEqual({ name: '', email: '', avatarDataUrl: null });
    await expect(result.current.updateProfile(ANA)).rejects.toEqual({ code: 'NO_CHANGES_DETECTED' });
    expect(useFeedbackStore.getState().feedback).toBeNull();
  });
});
