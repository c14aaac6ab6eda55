// A save in the shipped program over a vault file that changed outside it, on the real back end.
// The change lands while the person fills a dialog, just before the click on save. Nothing the page
// saves writes over it: a refused save leaves the file as the other program left it, the page takes
// the file in as it now holds it, and the dialog keeps what was typed (a password too) for one more
// click, which stores it over the file. A file that now opens with another master password ends the
// session, and the sign-in says why. The other copy of the program, or another machine, is the
// command driver on the same data folder.
//
// With the vault in OneDrive the watcher may take a change in before the click: the page reloads
// first and the save is not refused, or, for a new master password, the sign-in asks for it at once.
// Each case accepts every order the program allows and says which one it took.
//
// Then an editor is open while another machine edits another field of the same item: whichever
// comes first, the watcher's reload or the click on save, the editor keeps what was typed, and the
// save stores it without undoing the other machine's edit. An item deleted elsewhere keeps its
// editor open with what was typed, with nothing to save; its delete confirmation closes, and the
// page names it beside whatever the reload says of itself. A new master password followed at once
// by the sync client removing the vault file leaves nothing written back under the retired one.
//
//   node outside_change_test.mjs <quillora> <command_driver>
//
// Every wait is bounded, and the whole run is stopped after 480 seconds.

import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  bound,
  runCommandDriver,
  screenshotFolder,
  startDriver,
  startXvfb,
  stopChildren,
  temporaryFolder,
  waitFor,
} from './harness.mjs';

const [programBinary, commandDriverBinary] = process.argv.slice(2);
if (!programBinary || !commandDriverBinary) {
  console.error('usage: node outside_change_test.mjs <quillora> <command_driver>');
  process.exit(2);
}
bound('outside-change real-window test', 480);

const screenshotDir = screenshotFolder(programBinary);
const FIRST_PASSWORD = 'correct horse battery';
const SECOND_PASSWORD = 'another long master password';
const THIRD_PASSWORD = 'a third long master password';
const FOURTH_PASSWORD = 'the fourth long master password';
const REFUSED_KEPT =
  'El archivo de la bóveda cambió fuera de Quillora, así que tu cambio no se guardó. Lo que escribiste sigue aquí: guárdalo de nuevo para aplicarlo sobre la bóveda como quedó.';
// The sign-in after a new master password from elsewhere: found by the watcher before any save,
// or by a refused save, which cost the person's change.
const REKEYED =
  'El archivo de la bóveda cambió fuera de Quillora y ahora se abre con otra contraseña maestra, quizá cambiada en otro equipo. Inicia sesión con la contraseña maestra vigente.';
const REKEYED_UNSAVED =
  'El archivo de la bóveda cambió fuera de Quillora y ahora se abre con otra contraseña maestra, quizá cambiada en otro equipo, así que tu último cambio no se guardó. Inicia sesión con la contraseña maestra vigente para abrir la bóveda como quedó.';
// Signs of the page come within seconds; a machine whose every processor is busy takes several
// times as long, and the bound is far above that.
const SIGN_MS = 60_000;

let driver;
let dataHome;

before(async () => {
  const display = await startXvfb();
  dataHome = temporaryFolder('quillora-outside-change-');
  const home = temporaryFolder('quillora-outside-change-home-');
  mkdirSync(path.join(home, 'OneDrive', 'Documents'), { recursive: true });
  // The command driver inherits these too: it finds the same data folder and the same OneDrive.
  Object.assign(process.env, { HOME: home, XDG_DATA_HOME: dataHome });
  const env = { ...process.env, DISPLAY: display, WEBKIT_DISABLE_COMPOSITING_MODE: '1' };
  driver = await startDriver(env);
});

after(() => {
  stopChildren();
});

// The vault file the program works on: in the data folder, later in OneDrive.
let vaultFile = () => path.join(dataFolder(), 'vault.quillora');

const shot = (session, name) => driver.saveScreenshot(session, path.join(screenshotDir, `real-window-outside-change-${name}.png`));
const dataFolder = () => path.join(dataHome, 'com.quillora.desktop');
const oneDriveFolder = () => path.join(process.env.HOME, 'OneDrive', 'Documents', '.quillora');
const otherCopy = (commands) => runCommandDriver(commandDriverBinary, dataFolder(), commands);
const unlockCommand = (masterPassword) => ({ command: 'unlock_vault', args: { request: { masterPassword } } });
const folderCommand = (name) => ({ command: 'create_folder', args: { request: { name } } });
const rekeyCommand = (current, next) => ({
  command: 'change_master_password',
  args: { request: { currentMasterPassword: current, newMasterPassword: next, newMasterPasswordConfirmation: next } },
});
const backupsIn = (folder) => (existsSync(path.join(folder, 'backups')) ? readdirSync(path.join(folder, 'backups')) : []);
const added = (before, after) => after.filter((name) => !before.includes(name));
// The key a vault file or backup is sealed under, named by the salt in its plain header.
const sealedUnder = (bytes) => JSON.parse(bytes.toString('utf8')).header.salt;

// The backups that keep what the session held once another copy re-keyed the vault: those added to
// `folder` since `before`, its listing from before the other copy acted, each with the key it is
// sealed under. The other copy's change of the master password writes the file it leaves
// (`rekeyedFile`) as its backup too, so a backup that holds that file byte for byte is the other
// copy's, or the same file kept by a lock that came before that backup: neither holds the session.
// No listing taken after the other copy acted can stand for `before`: the watcher may end the
// session, and its lock write its backup, at any moment of the other copy's run.
function sessionBackups(folder, before, rekeyedFile) {
  return added(before, backupsIn(folder)).flatMap((name) => {
    const bytes = readFileSync(path.join(folder, 'backups', name));
    return bytes.equals(rekeyedFile) ? [] : [{ name, key: sealedUnder(bytes) }];
  });
}
const sorted = (names) => names.toSorted();
const sameNames = (some, others) => sorted(some).join('\n') === sorted(others).join('\n');

// The other copy's commands after its unlock, each of which must succeed.
async function otherCopyDoes(masterPassword, commands) {
  const answers = await otherCopy([unlockCommand(masterPassword), ...commands]);
  assert.ok(answers.every((answer) => 'ok' in answer), JSON.stringify(answers));
  return answers.slice(1).map((answer) => answer.ok);
}

// What the vault file holds, read by the other copy: its folders' names and its web logins, each
// with its password.
async function fileHolds(masterPassword) {
  const [folders, credentials] = await otherCopyDoes(masterPassword, [
    { command: 'list_folders', args: {} },
    { command: 'list_credentials', args: {} },
  ]);
  const webLogins = credentials.filter((credential) => credential.type === 'web');
  const passwords = await otherCopyDoes(
    masterPassword,
    webLogins.map((login) => ({ command: 'reveal_password', args: { request: { credentialId: login.id } } })),
  );
  return {
    folders: sorted(folders.map((folder) => folder.name)),
    webLogins: Object.fromEntries(webLogins.map((login, index) => [login.name, passwords[index]])),
  };
}

// What the page shows: the open dialog's text, whether the sign-in asks for the master password,
// the folders of the sidebar, the names of the cards, and all its text.
const PAGE_NOW = `
  const dialog = document.querySelector('[role=dialog]');
  return {
    dialog: dialog === null ? null : dialog.innerText,
    confirming: document.querySelector('[role=alertdialog]') !== null,
    signIn: document.querySelector('#master-password') !== null,
    folders: [...document.querySelectorAll('aside li > button span[dir=auto]')].map((name) => name.textContent),
    cards: [...document.querySelectorAll('article[aria-label]')].map((card) => card.getAttribute('aria-label')),
    saveEnabled: document.querySelector('[role=dialog] button[type=submit]')?.disabled === false,
    text: document.body.innerText,
  };`;

async function pageNow(session) {
  const reply = await driver.inPage(session, PAGE_NOW);
  assert.equal(reply.ok, true, JSON.stringify(reply));
  return reply.value;
}

// Waits until `sign` gives something for what the page shows, and gives it; a page that never
// shows it fails with what it showed last.
async function waitForSign(session, what, sign) {
  let last = null;
  try {
    return await waitFor(what, async () => sign((last = await pageNow(session))), SIGN_MS);
  } catch (error) {
    throw new Error(`${error.message}; the page showed: ${JSON.stringify(last?.text)}`);
  }
}

const SAVE = '[role=dialog] button[type=submit]';

// The dialogs a person fills in: how one opens, its fields in the order typed (selector and text),
// the folder it adds, if any, and whether the page shows what it saved. The page's word that it
// saved is no sign: a reload's word may replace it at once.
const folderForm = (name) => ({
  what: `the new folder "${name}"`,
  folder: name,
  open: async (session) => {
    await driver.clickButton(session, 'Crear folder');
    await driver.waitForElement(session, '[role=dialog] input');
  },
  fields: [['[role=dialog] input', name]],
  shown: (page) => page.folders.includes(name),
});
const webLoginForm = ({ name, url, username, password }) => ({
  what: `the new web login "${name}"`,
  folder: null,
  open: async (session) => {
    await driver.clickButton(session, 'Nuevo');
    await driver.clickButton(session, 'Credencial Web', { prefix: true });
    await driver.waitForElement(session, '[role=dialog] input[type=password]');
  },
  // The name is the dialog's first field.
  fields: [
    ['[role=dialog] input[placeholder="https://github.com/login"]', url],
    ['[role=dialog] input[placeholder="usuario@ejemplo.com"]', username],
    ['[role=dialog] input[type=password]', password],
    ['[role=dialog] input', name],
  ],
  shown: (page) => page.cards.includes(name),
});

async function fill(session, form) {
  await form.open(session);
  for (const [selector, text] of form.fields) await driver.typeInto(session, selector, text);
}

async function fieldValues(session, form) {
  const reply = await driver.inPage(session, 'return args[0].map((selector) => document.querySelector(selector)?.value ?? null);', [
    form.fields.map(([selector]) => selector),
  ]);
  assert.equal(reply.ok, true, JSON.stringify(reply));
  return reply.value;
}

// How the page answered a click on save: the dialog kept with the refusal, the dialog closed with
// what it saved shown, or the sign-in.
const saveAnswer = (form) => (page) => {
  if (page.signIn) return 'sign-in';
  if (page.dialog?.includes(REFUSED_KEPT)) return 'refused';
  if (page.dialog === null && form.shown(page)) return 'saved';
  return null;
};

// The only answer a save can get once the file opens with another master password.
const signInAnswer = (page) => (page.signIn ? 'sign-in' : null);

// Fills `form`, lets `change` alter the vault file from outside, and clicks save at once. Gives the
// page's answer (by default any of saveAnswer's), whether the page showed the refusal at any moment
// (a sign-in may take it away at once), the time from the click to the answer, and the file as the
// change left it.
async function saveJustAfter(session, form, change, answers = saveAnswer(form)) {
  await fill(session, form);
  await change();
  const left = readFileSync(vaultFile());
  const refusalShown = await driver.watchForText(session, REFUSED_KEPT);
  const clickedAt = Date.now();
  // A sign-in that came first takes the dialog away, before the click or during it.
  await driver.click(session, SAVE).catch(() => undefined);
  const answer = await waitForSign(session, `the answer to saving ${form.what}`, answers);
  return { answer, refusalShown: await refusalShown(), answeredMs: Date.now() - clickedAt, left };
}

async function saveFolder(session, name) {
  const form = folderForm(name);
  await fill(session, form);
  await driver.click(session, SAVE);
  assert.equal(await waitForSign(session, `the save of ${form.what}`, saveAnswer(form)), 'saved');
}

// After a refused save: the dialog holds every field as typed, the page shows the file as it now
// holds it (its folders are `shownFolders`) and the file is as the change left it, byte for byte.
// One more click saves. Gives the time from the refusal to the page showing the file.
async function savedAgain(session, form, { left }, shownFolders, shotName) {
  const refusedAt = Date.now();
  assert.deepEqual(await fieldValues(session, form), form.fields.map(([, text]) => text), 'the dialog keeps what was typed');
  await waitForSign(session, 'the page to show the file as it now holds it', (page) =>
    page.dialog?.includes(REFUSED_KEPT) && sameNames(page.folders, shownFolders),
  );
  const followedMs = Date.now() - refusedAt;
  await shot(session, shotName);
  assert.ok(readFileSync(vaultFile()).equals(left), 'the vault file is as the other left it, byte for byte');
  assert.deepEqual(await fieldValues(session, form), form.fields.map(([, text]) => text), 'the dialog still holds what was typed');
  await driver.click(session, SAVE);
  assert.equal(await waitForSign(session, `the second save of ${form.what}`, saveAnswer(form)), 'saved');
  assert.ok(!readFileSync(vaultFile()).equals(left), 'the second click stored it');
  return followedMs;
}

// Another copy changes the master password from `current` to `next` just before the save of a new
// folder. The session ends, and the file is as it came, byte for byte. The sign-in says why: the
// change was lost, after a refused save ('refused'), or the watcher found the new password first
// ('watcher first'). Gives that order, whether the refusal showed, the time from the click to the
// sign-in, and the backups the lock wrote in `backupFolder` to keep what the session held, each
// under the retired password.
async function rekeyedJustBefore(session, current, next, backupFolder) {
  let before = [];
  let retiredKey = null;
  const rekeyed = await saveJustAfter(
    session,
    folderForm(`Tras la clave «${next}»`),
    async () => {
      before = backupsIn(backupFolder);
      retiredKey = sealedUnder(readFileSync(vaultFile()));
      await otherCopyDoes(current, [rekeyCommand(current, next)]);
    },
    signInAnswer,
  );
  const { text } = await pageNow(session);
  const order = Object.entries({ refused: REKEYED_UNSAVED, 'watcher first': REKEYED }).find(([, words]) => text.includes(words))?.[0];
  assert.ok(order !== undefined, `the sign-in says why the session ended; it showed ${JSON.stringify(text)}`);
  if (rekeyed.refusalShown) assert.equal(order, 'refused', 'after a refused save the sign-in says the change was not saved');
  assert.ok(readFileSync(vaultFile()).equals(rekeyed.left), 'the re-keyed file is as it came, byte for byte');
  const { refusalShown, answeredMs: signInMs } = rekeyed;
  // The sign-in shows once the lock has answered, its backups written.
  const backups = sessionBackups(backupFolder, before, rekeyed.left);
  for (const { name, key } of backups) assert.equal(key, retiredKey, `the session's backup ${name} is under the retired password`);
  return { order, refusalShown, signInMs, backups };
}

async function showsFolders(session, names) {
  await waitForSign(session, `the sidebar to show the folders ${JSON.stringify(names)}`, (page) => sameNames(page.folders, names));
}

async function signIn(session, masterPassword) {
  await driver.waitForElement(session, '#master-password');
  await driver.typeInto(session, '#master-password', masterPassword);
  await driver.click(session, 'form button[type=submit]');
  await driver.waitForText(session, 'Bloquear bóveda', SIGN_MS);
}

const WEB_LOGINS = {
  local: { name: 'Banco local', url: 'https://banco.example/entrar', username: 'ana@example.com', password: 'typed before the change 1!' },
  oneDrive: { name: 'Correo sincronizado', url: 'https://correo.example', username: 'ana', password: 'typed as it landed #2' },
};

test('no save writes over a vault changed outside the program, and what the person typed stays for the next click', async () => {
  const measured = {};
  let session = await driver.openSession(programBinary);
  try {
    await driver.createVault(session, FIRST_PASSWORD);
    await saveFolder(session, 'Uno');
    const older = path.join(dataHome, 'older-copy.quillora');
    copyFileSync(vaultFile(), older);
    await saveFolder(session, 'Dos');

    // An older copy put back by hand (written into the vault file as cp does), then another copy of
    // the program adding a folder, each just before a save; the folders the file then holds.
    const localCases = [
      ['an older copy put back, a new folder', folderForm('Después del cambio'), async () => copyFileSync(older, vaultFile()), ['Uno'], '1-local-folder-kept'],
      [
        "another copy's folder, a new web login",
        webLoginForm(WEB_LOGINS.local),
        () => otherCopyDoes(FIRST_PASSWORD, [folderCommand('Otra copia')]),
        ['Uno', 'Después del cambio', 'Otra copia'],
        '2-local-web-login-kept',
      ],
    ];
    for (const [what, form, change, inTheFile, shotName] of localCases) {
      const landed = await saveJustAfter(session, form, change);
      assert.equal(landed.answer, 'refused', 'a locally kept vault has no watcher: the save finds the change');
      const followedMs = await savedAgain(session, form, landed, inTheFile, shotName);
      measured[`local: ${what}`] = { order: 'refused', answeredMs: landed.answeredMs, followedMs };
    }
    assert.deepEqual(await fileHolds(FIRST_PASSWORD), {
      folders: sorted(['Uno', 'Después del cambio', 'Otra copia']),
      webLogins: { [WEB_LOGINS.local.name]: WEB_LOGINS.local.password },
    });

    // Another copy changes the master password just before a save: the session cannot take the
    // file in, so it ends, and the sign-in says the change was lost.
    const { backups: localBackups, ...localRekey } = await rekeyedJustBefore(session, FIRST_PASSWORD, SECOND_PASSWORD, dataFolder());
    await shot(session, '3-local-rekeyed-sign-in');
    assert.equal(localRekey.order, 'refused', 'a locally kept vault has no watcher: the save finds the new password');
    // What the session held is kept in a backup under the retired password: the `.bak` the other copy
    // left goes with its next save. That backup opens nothing while the newer key stands beside it.
    assert.equal(localBackups.length, 1, "the lock's backup under the retired password");
    measured["local: another copy's new master password"] = localRekey;
    // The retired password opens only the copies made before the change, under a key that the new
    // file names as replaced. In the local data folder it is refused as any wrong master password
    // is: only in a synchronised folder does the sign-in say that the password was changed since.
    await driver.typeInto(session, '#master-password', FIRST_PASSWORD);
    await driver.click(session, 'form button[type=submit]');
    await driver.waitForText(session, 'La contraseña maestra no es correcta.', SIGN_MS);
    await driver.clear(session, '#master-password');
    await signIn(session, SECOND_PASSWORD);
    await showsFolders(session, ['Uno', 'Después del cambio', 'Otra copia']);
  } finally {
    await driver.closeSession(session);
  }

  // Into OneDrive, through the other copy, then the program starts on it.
  await otherCopyDoes(SECOND_PASSWORD, [{ command: 'set_onedrive_sync', args: { request: { enabled: true } } }]);
  vaultFile = () => path.join(oneDriveFolder(), 'vault.quillora');
  session = await driver.openSession(programBinary);
  try {
    await signIn(session, SECOND_PASSWORD);

    // Another machine's change lands just before each save. The watcher may reload first, and the
    // save goes over what it read; or the save is refused, and the second click stores it.
    const cases = [
      ['a new folder', folderForm('Aquí'), 'Otra máquina', '4-onedrive-folder'],
      ['a new web login', webLoginForm(WEB_LOGINS.oneDrive), 'Segunda máquina', '5-onedrive-web-login'],
    ];
    let folders = ['Uno', 'Después del cambio', 'Otra copia'];
    for (const [what, form, othersFolder, shotName] of cases) {
      const landed = await saveJustAfter(session, form, () => otherCopyDoes(SECOND_PASSWORD, [folderCommand(othersFolder)]));
      const inTheFile = [...folders, othersFolder];
      folders = form.folder === null ? inTheFile : [...inTheFile, form.folder];
      const taken = { order: landed.answer === 'refused' ? 'refused' : 'watcher first', answeredMs: landed.answeredMs };
      if (landed.answer === 'refused') {
        taken.followedMs = await savedAgain(session, form, landed, inTheFile, shotName);
      } else {
        assert.equal(landed.answer, 'saved', `the save of ${form.what} after the watcher's reload`);
        await shot(session, shotName);
      }
      await showsFolders(session, folders);
      measured[`OneDrive: another machine's folder, ${what}`] = taken;
    }
    assert.deepEqual(await fileHolds(SECOND_PASSWORD), {
      folders: sorted(folders),
      webLogins: { [WEB_LOGINS.local.name]: WEB_LOGINS.local.password, [WEB_LOGINS.oneDrive.name]: WEB_LOGINS.oneDrive.password },
    });

    // Its new master password lands just before a save. The watcher may find it first and the
    // sign-in asks for it; or the save is refused and the sign-in says the change was lost. Either
    // way the lock keeps what the session held in one backup under the old password, which the old
    // password still does not open the vault with.
    const { backups: syncedBackups, ...syncedRekey } = await rekeyedJustBefore(session, SECOND_PASSWORD, THIRD_PASSWORD, oneDriveFolder());
    await shot(session, '6-onedrive-rekeyed-sign-in');
    assert.equal(syncedBackups.length, 1, "the lock's backup under the old password");
    measured["OneDrive: another machine's new master password"] = syncedRekey;
    await signIn(session, THIRD_PASSWORD);
    // Without the folder whose save the new master password stopped.
    await showsFolders(session, folders);
  } finally {
    await driver.closeSession(session);
  }
  console.log(`outside changes: ${JSON.stringify(measured, null, 1)}`);
});

// The other machine's edit of one item, with every field it does not change as the file holds it.
async function othersEdit(masterPassword, name, change) {
  const [credentials] = await otherCopyDoes(masterPassword, [{ command: 'list_credentials', args: {} }]);
  const item = credentials.find((credential) => credential.name === name);
  assert.ok(item !== undefined, `the other machine finds "${name}"`);
  const request =
    item.type === 'web'
      ? { type: 'web', credentialId: item.id, name: item.name, url: item.url, username: item.username, password: null, description: item.description, folderId: item.folderId ?? null, favorite: item.isFavorite }
      : { type: 'secureNote', credentialId: item.id, name: item.name, content: (await otherCopyDoes(masterPassword, [revealNote(item.id)]))[0], folderId: item.folderId ?? null, favorite: item.isFavorite };
  await otherCopyDoes(masterPassword, [{ command: 'update_credential', args: { request: { ...request, ...change } } }]);
}

const revealNote = (credentialId) => ({ command: 'reveal_secure_note', args: { request: { credentialId } } });

// What the file holds of one item: its fields, with its password or a note's text.
async function itemInFile(masterPassword, name) {
  const [credentials] = await otherCopyDoes(masterPassword, [{ command: 'list_credentials', args: {} }]);
  const item = credentials.find((credential) => credential.name === name);
  if (item === undefined) return null;
  const secret = item.type === 'web' ? { command: 'reveal_password', args: { request: { credentialId: item.id } } } : revealNote(item.id);
  const [revealed] = await otherCopyDoes(masterPassword, [secret]);
  return item.type === 'web' ? { url: item.url, username: item.username, password: revealed } : { content: revealed };
}

const onCard = (name, label) => `//article[@aria-label='${name}']//button[@aria-label='${label}']`;

async function openEditor(session, name) {
  await driver.clickXPath(session, onCard(name, 'Más opciones'));
  await driver.clickXPath(session, "//*[@role='menuitem'][normalize-space()='Editar']");
  await driver.waitForElement(session, '[role=dialog] input');
}

const EDITOR = {
  name: '[role=dialog] input',
  url: '[role=dialog] input[placeholder="https://github.com/login"]',
  username: '[role=dialog] input[placeholder="usuario@ejemplo.com"]',
  password: '[role=dialog] input[type=password]',
  content: '[role=dialog] textarea',
};

async function editorHolds(session, fields) {
  const reply = await driver.inPage(
    session,
    'return Object.fromEntries(Object.entries(args[0]).map(([field, selector]) => [field, document.querySelector(selector)?.value ?? null]));',
    [Object.fromEntries(Object.keys(fields).map((field) => [field, EDITOR[field]]))],
  );
  assert.equal(reply.ok, true, JSON.stringify(reply));
  return Object.entries(fields).every(([field, value]) => reply.value[field] === value);
}

// The editor holds `fields` and its save can go: a reload that runs (another event of the same
// change, such as the other machine's backup landing) holds the button off, and a click then sends
// nothing.
async function editorReadyWith(session, fields, what) {
  await waitFor(
    what,
    async () => (await editorHolds(session, fields)) && (await driver.inPage(session, SAVE_STATE)).value?.disabled === false,
    SIGN_MS,
  );
}

const DELETED_ELSEWHERE = 'Esta credencial se eliminó fuera de Quillora, quizá en otro equipo, así que ya no se puede guardar.';
// A reload that replaced what the session had with another copy's file, where a backup keeps it: how
// its notice begins and ends.
const RELOAD_KEPT = ['La bóveda se actualizó con el archivo de otra copia.', 'guarda lo que tenías.'];
const goneLine = (name) => `“\u2068${name}\u2069” ya se eliminó fuera de Quillora, quizá en otro equipo.`;

const SAVE_STATE = `
  const save = document.querySelector('[role=dialog] button[type=submit]');
  return save === null ? null : { disabled: save.disabled, dialog: document.querySelector('[role=dialog]').innerText };`;

test("an editor open while another machine's change arrives keeps what was typed, and its save undoes nothing of that change", async () => {
  const measured = {};
  const login = { name: 'Correo compartido', url: 'https://correo.example/entrar', username: 'ana', password: 'the first password 1' };
  const note = 'Nota compartida';
  const doomedLogin = { name: 'Cine', url: 'https://cine.example', username: 'ana', password: 'the cinema password 1' };
  await otherCopyDoes(THIRD_PASSWORD, [
    { command: 'create_credential', args: { request: { type: 'web', ...login, description: '', folderId: null, favorite: false } } },
    { command: 'create_credential', args: { request: { type: 'web', ...doomedLogin, description: '', folderId: null, favorite: false } } },
    { command: 'create_credential', args: { request: { type: 'secureNote', name: note, content: 'el texto de antes', folderId: null, favorite: false } } },
  ]);
  let session = await driver.openSession(programBinary);
  try {
    await signIn(session, THIRD_PASSWORD);
    await waitForSign(session, 'the cards of both machines', (page) => page.cards.includes(login.name) && page.cards.includes(note));

    // Each round: what the person types in the open editor, the other machine's change of another
    // field of the same item, the editor's sign that it took that change in, and what the file
    // must then hold. 'waits' clicks save once the editor shows the change; 'at once' clicks as the
    // change lands, so the save may be refused first and stored by the second click.
    let noteName = note;
    const rounds = [
      ['a typed password, their new address', 'waits', login.name, { password: 'typed here while it changed 1!' }, { url: 'https://correo.example/otra-1' }],
      ['a typed password, their new username', 'at once', login.name, { password: 'typed here while it changed 2!' }, { username: 'ana.otra' }],
      ['a renamed note, their new text', 'waits', note, { name: 'Nota renombrada' }, { content: 'el texto de la otra máquina' }],
      ['a renamed note, their new text again', 'at once', note, { name: 'Nota renombrada otra vez' }, { content: 'otro texto de la otra máquina' }],
    ];
    for (const [what, when, name, typed, theirs] of rounds) {
      const itemName = name === note ? noteName : name;
      await openEditor(session, itemName);
      // A note's text is revealed once its editor opens; the name is typed over once it is in.
      if (name === note) await driver.waitForElement(session, EDITOR.content, SIGN_MS);
      for (const [field, text] of Object.entries(typed)) {
        if (field === 'name') await driver.clear(session, EDITOR.name);
        await driver.typeInto(session, EDITOR[field], text);
      }
      await othersEdit(THIRD_PASSWORD, itemName, theirs);
      const startedAt = Date.now();
      let order = 'watcher first';
      if (when === 'waits') {
        await editorReadyWith(session, { ...typed, ...theirs }, `the editor to take in the other machine's ${Object.keys(theirs)}`);
        await driver.click(session, SAVE);
      } else {
        // A click while the watcher's reload runs meets a save button held off until the editor
        // stands over what the reload read: nothing is sent, and the next click saves.
        await driver.click(session, SAVE);
        const answer = await waitForSign(session, `the answer to saving ${what}`, (page) => {
          if (page.dialog === null) return 'saved';
          if (page.dialog.includes(REFUSED_KEPT)) return 'refused';
          return page.saveEnabled ? 'during the reload' : null;
        });
        if (answer !== 'saved') {
          order = answer;
          await editorReadyWith(session, { ...typed, ...theirs }, `the editor to take in the change (${answer})`);
          await driver.click(session, SAVE);
        }
      }
      await waitForSign(session, `the editor of ${what} to close on its save`, (page) => page.dialog === null);
      if (typed.name !== undefined) noteName = typed.name;
      const inFile = await itemInFile(THIRD_PASSWORD, name === note ? noteName : name);
      const expected = name === note ? { content: theirs.content } : { url: login.url, username: login.username, ...theirs, password: typed.password };
      if (name !== note) Object.assign(login, theirs);
      assert.deepEqual(inFile, expected, `${what}: the file holds what was typed and the other machine's change`);
      measured[`${what} (${when})`] = { order, savedMs: Date.now() - startedAt };
    }
    await shot(session, '7-onedrive-edited-beside-another-machine');

    // The other machine deletes the login while its editor holds a typed password: the editor says
    // so and keeps the password in sight, and nothing can be saved from it.
    await openEditor(session, login.name);
    const kept = 'typed for a login deleted elsewhere';
    await driver.typeInto(session, EDITOR.password, kept);
    const [credentials] = await otherCopyDoes(THIRD_PASSWORD, [{ command: 'list_credentials', args: {} }]);
    const doomed = credentials.find((credential) => credential.name === login.name);
    await otherCopyDoes(THIRD_PASSWORD, [{ command: 'delete_credential', args: { request: { credentialId: doomed.id } } }]);
    const deletedAt = Date.now();
    await waitFor(
      'the editor to say its login is gone',
      async () => {
        const save = (await driver.inPage(session, SAVE_STATE)).value;
        return save?.disabled === true && save.dialog.includes(DELETED_ELSEWHERE);
      },
      SIGN_MS,
    );
    measured['a typed password, the login deleted elsewhere'] = { shownMs: Date.now() - deletedAt };
    assert.ok(await editorHolds(session, { password: kept }), 'the typed password stays in the editor');
    await shot(session, '8-onedrive-edited-login-deleted-elsewhere');
    await driver.clickButton(session, 'Cancelar');
    await waitForSign(session, 'the editor to close and the card to go', (page) => page.dialog === null && !page.cards.includes(login.name));

    // The person saves something, then opens the delete confirmation of a login that the other
    // machine deletes meanwhile: the confirmation closes, naming the login, and whatever more the
    // reload says stays in sight beside it, such as where a backup keeps what the session had.
    await saveFolder(session, 'Antes de borrar');
    await driver.clickXPath(session, onCard(doomedLogin.name, 'Más opciones'));
    await driver.clickXPath(session, "//*[@role='menuitem'][normalize-space()='Eliminar']");
    await driver.waitForElement(session, '[role=alertdialog]');
    const gone = goneLine(doomedLogin.name);
    const keptShown = await driver.watchForText(session, RELOAD_KEPT[0]);
    const keptBeside = await driver.watchForText(session, `${RELOAD_KEPT[1]} ${gone}`);
    const [listed] = await otherCopyDoes(THIRD_PASSWORD, [{ command: 'list_credentials', args: {} }]);
    const doomedId = listed.find((credential) => credential.name === doomedLogin.name).id;
    await otherCopyDoes(THIRD_PASSWORD, [{ command: 'delete_credential', args: { request: { credentialId: doomedId } } }]);
    const deletedElsewhereAt = Date.now();
    await driver.waitForText(session, gone, SIGN_MS);
    const namedMs = Date.now() - deletedElsewhereAt;
    await shot(session, '8b-onedrive-delete-confirmation-login-deleted-elsewhere');
    await waitForSign(session, 'the confirmation to close and the card to go', (page) => !page.confirming && !page.cards.includes(doomedLogin.name));
    // The reload's notice of a backup, where it gave one, is in the same message as the login's line.
    const [reloadKept, besideGone] = [await keptShown(), await keptBeside()];
    if (reloadKept) assert.ok(besideGone, "the reload's notice of the backup stays beside the login's line");
    measured['a delete confirmation, the login deleted elsewhere'] = { reload: reloadKept ? 'kept a backup' : 'updated', namedMs };

    // The other machine changes the master password, and the sync client removes the vault file
    // right after, as one that replaces a file by removing it first. The session, now behind the
    // synced folder, writes nothing back: the sign-in asks for the new master password, which then
    // opens what the other machine left.
    const backupsBefore = backupsIn(oneDriveFolder());
    const retiredKey = sealedUnder(readFileSync(vaultFile()));
    await otherCopyDoes(THIRD_PASSWORD, [rekeyCommand(THIRD_PASSWORD, FOURTH_PASSWORD)]);
    const rekeyedFile = readFileSync(vaultFile());
    rmSync(vaultFile());
    await waitForSign(session, 'the sign-in to ask for the new master password', (page) => (page.signIn && page.text.includes(REKEYED) ? true : null));
    await shot(session, '9-onedrive-rekeyed-and-removed-sign-in');
    assert.ok(!existsSync(vaultFile()), 'no vault file written back under the retired password');
    const keptHere = sessionBackups(oneDriveFolder(), backupsBefore, rekeyedFile);
    assert.equal(keptHere.length, 1, "what the session held, in the lock's backup under the retired password");
    assert.equal(keptHere[0].key, retiredKey, "the lock's backup is under the retired password");
    // With the file gone, the retired password still opens the `.bak` it left: it is told that the
    // vault has another master password now, and opens nothing.
    await driver.typeInto(session, '#master-password', THIRD_PASSWORD);
    await driver.click(session, 'form button[type=submit]');
    await driver.waitForText(session, 'La bóveda ya no se abre con esta contraseña maestra: se cambió después', SIGN_MS);
    await driver.clear(session, '#master-password');
    await signIn(session, FOURTH_PASSWORD);
    await waitForSign(session, "the note as the other machine left it", (page) => page.cards.includes(noteName));
    await saveFolder(session, 'Tras restaurar');
    assert.ok((await fileHolds(FOURTH_PASSWORD)).folders.includes('Tras restaurar'), 'the next save writes the vault file anew');
  } finally {
    await driver.closeSession(session);
  }
  console.log(`editors beside another machine: ${JSON.stringify(measured, null, 1)}`);
});
