// The clipboard at lock, in the shipped program in a real window under Xvfb, read with xclip: a
// password copied from the vault leaves the clipboard as soon as the vault locks, long before its
// clipboard time would end, while a text copied by hand after it stays. The lock clears the
// clipboard before it answers, so its answer is the sign that the clearing is done.
//
//   node clipboard_lock_test.mjs <quillora>
//
// Every wait is bounded, and the whole run is stopped after 100 seconds.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, before, test } from 'node:test';

import { bound, startProgramEnvironment, stopChildren, track, waitFor, xclip } from './harness.mjs';

const [programBinary] = process.argv.slice(2);
if (!programBinary) {
  console.error('usage: node clipboard_lock_test.mjs <quillora>');
  process.exit(2);
}
bound('clipboard-at-lock real-window test', 100);

const MASTER_PASSWORD = 'correct horse battery staple';
const PASSWORD = 'clip-Board-Secret-17!';

let env;
let driver;
let session;
let credentialId;

const invoke = async (command, args) => {
  const reply = await driver.invokeInPage(session, command, args);
  assert.equal(reply.ok, true, `${command}: ${JSON.stringify(reply)}`);
  return reply.value;
};

before(async () => {
  ({ env, driver } = await startProgramEnvironment('quillora-clipboard-lock-'));
  session = await driver.openSession(programBinary);
  await invoke('create_vault', { request: { masterPassword: MASTER_PASSWORD } });
  // The longest clipboard time, so that only the lock can have emptied the clipboard.
  await invoke('set_clipboard_ttl', { request: { ttlSeconds: 90 } });
  const created = await invoke('create_credential', {
    request: { type: 'web', name: 'Clip', url: 'https://example.com', username: 'ana', password: PASSWORD, description: '', folderId: null, favorite: false },
  });
  credentialId = created.id;
});

after(async () => {
  if (session) await driver.closeSession(session);
  stopChildren();
});

async function copyPassword() {
  await invoke('copy_credential_password', { request: { credentialId } });
  await waitFor('the password on the clipboard', async () => (await xclip(env)) === PASSWORD);
}

// Another program copies `text`: xclip stays in the foreground as the clipboard's owner until the
// test ends or something else is copied.
async function copyByHand(text) {
  const hand = track(spawn('xclip', ['-quiet', '-i', '-selection', 'clipboard'], { env, stdio: ['pipe', 'ignore', 'ignore'] }));
  hand.stdin.end(text);
  await waitFor('the hand copy on the clipboard', async () => (await xclip(env)) === text);
}

// The clipboard's time is 90 s, and a copy the lock leaves stays there until it ends; the lock
// empties it in tens of milliseconds on a quiet machine (bench/program_figures.mjs --locks), a few
// hundred on a loaded one, and the bound lies between.
const kEmptiedWithinMs = 10_000;

test('a password copied from the vault is gone from the clipboard as the lock answers, long before its time', async () => {
  await copyPassword();
  const locked = Date.now();
  await invoke('lock_vault');
  await waitFor('an empty clipboard', async () => (await xclip(env)) === '', kEmptiedWithinMs);
  console.log(`# the clipboard was empty ${Date.now() - locked} ms after the lock was asked for`);
});

test('a text copied by hand after the password stays on the clipboard through the lock', async () => {
  await invoke('unlock_vault', { request: { masterPassword: MASTER_PASSWORD } });
  await copyPassword();
  await copyByHand('copied by hand');
  // Answered once the lock has looked at the clipboard and left the hand copy where it was.
  await invoke('lock_vault');
  assert.equal(await xclip(env), 'copied by hand');
});
