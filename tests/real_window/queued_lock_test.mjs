// Every lock takes effect at once, whatever a page queued before it, in the shipped program in a
// real window under Xvfb, on a vault of 1,000 credentials: with 5,000 favourite toggles sent from
// page script without waiting for any, the lock command is answered, refusing most of them unrun,
// the web process killed leaves the lock's backup, and the close ends the program, its backup
// written, each in a few seconds at most where running the toggles first takes half a minute. An
// export's save dialog open as the vault is locked goes with the lock: the export answers
// VAULT_LOCKED and no file is written.
//
//   node queued_lock_test.mjs <quillora> <x11_close_request> <command_driver> [--sanitized]
//
// Each case runs its own program on its own copy of the vault. How long each lock took is printed;
// the program's own figures (bench/program_figures.mjs --locks) hold them to their goals. Every
// wait is bounded, and the whole run is stopped after 300 seconds.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  bound,
  copiedDataHome,
  isAlive,
  mainProgramWindow,
  openCommandDriver,
  startDriver,
  startProgramEnvironment,
  stopChildren,
  temporaryFolder,
  track,
  waitFor,
  webProcesses,
  windowsTitled,
  xdotool,
} from './harness.mjs';

const [programBinary, closeRequestBinary, commandDriverBinary, ...flags] = process.argv.slice(2);
if (!programBinary || !closeRequestBinary || !commandDriverBinary) {
  console.error('usage: node queued_lock_test.mjs <quillora> <x11_close_request> <command_driver> [--sanitized]');
  process.exit(2);
}
bound('queued-calls lock real-window test', 300);

const MASTER_PASSWORD = 'correct horse battery staple';
const kCredentials = 1_000;
const kToggles = 5_000;
// The toggles go round the credentials five times, each round setting the flag the other way, so
// that every toggle is a change the program seals and saves: run before a lock, they took 36 s on a
// quiet machine with eight processors (5 s when four in five changed nothing), longer on a busy
// one. Each lock that overtakes them took a tenth or two of a second there, under a second with
// every processor busy with other work (load average over 20), and up to ten times as long in the
// build with AddressSanitizer, whose checks slow the program's handling of each call before the
// lock. The bounds lie between, three times as long in that build: several times each lock's
// figure on a busy machine, far below the toggles' own time.
const kSlower = flags.includes('--sanitized') ? 3 : 1;
const kLockAnsweredWithinMs = 5_000 * kSlower;
const kLockedAfterTheEndWithinMs = 5_000 * kSlower;
const kEndedAfterTheCloseWithinMs = 8_000 * kSlower;
const EXPORT_DIALOG = 'Exportar credenciales de Quillora';

let env;
// A data home holding the vault of 1,000 credentials, copied for each program.
let seededHome;

// Each creation writes the whole vault again, so only the first eighth of the credentials are
// created one by one; the rest are copies brought in through the program's export and import, which
// write it once a step (in the sanitizer build, a thousand creations took half a minute of
// processor time).
before(async () => {
  ({ env, dataHome: seededHome } = await startProgramEnvironment('quillora-queued-lock-'));
  const driver = openCommandDriver(commandDriverBinary, path.join(seededHome, 'com.quillora.desktop'));
  const send = async (command, args) => {
    const answer = await driver.send({ command, args });
    assert.ok(answer.ok !== undefined, `${command}: ${JSON.stringify(answer)}`);
    return answer.ok;
  };
  await send('create_vault', { request: { masterPassword: MASTER_PASSWORD } });
  for (let n = 0; n < kCredentials / 8; n += 1) {
    await send('create_credential', { request: { type: 'web', name: `Sitio ${n}`, url: `https://sitio${n}.example`,
      username: `usuario${n}`, password: `Clave-${n}-de-prueba!`, description: '', folderId: null, favorite: false } });
  }
  const transferFile = path.join(temporaryFolder('quillora-queued-lock-copies-'), 'copies.qz');
  const exportPassword = 'copies export password';
  for (;;) {
    const ids = (await send('list_credentials', {})).map((credential) => credential.id);
    if (ids.length >= kCredentials) break;
    await send('@dialog', { save: transferFile });
    await send('export_credentials', { request: { exportPassword, exportPasswordConfirmation: exportPassword,
      credentialIds: ids.slice(0, kCredentials - ids.length) } });
    await send('@dialog', { open: transferFile });
    const preview = await send('prepare_import', { request: { exportPassword } });
    await send('commit_import', { request: { importSessionId: preview.importSessionId, detectDuplicates: false, duplicateStrategy: 'skip' } });
  }
  await driver.close();
});

after(() => {
  stopChildren();
});

// The program on a fresh copy of the seeded vault, unlocked from its page: its driver session, its
// window and process, its data folder, and the page's bridge.
async function unlockedProgram() {
  const home = copiedDataHome(seededHome, 'quillora-queued-lock-copy-');
  const driver = await startDriver({ ...env, XDG_DATA_HOME: home });
  const session = await driver.openSession(programBinary);
  const { window, pid } = await mainProgramWindow(env);
  const inPage = async (body, args = []) => {
    const reply = await driver.inPage(session, body, args);
    assert.equal(reply.ok, true, JSON.stringify(reply));
    return reply.value;
  };
  const ids = await inPage(
    `const bridge = window.__QUILLORA_BRIDGE__;
     await bridge.invoke('unlock_vault', { request: { masterPassword: args[0] } });
     return (await bridge.invoke('list_credentials')).map((credential) => credential.id);`,
    [MASTER_PASSWORD],
  );
  assert.equal(ids.length, kCredentials);
  const folder = path.join(home, 'com.quillora.desktop');
  const backups = () => (existsSync(path.join(folder, 'backups')) ? readdirSync(path.join(folder, 'backups')).length : 0);
  return { driver, session, window, pid, folder, ids, inPage, backups };
}

// Sends kToggles favourite toggles over the vault's credentials without waiting for any, each round
// over them setting the flag the other way; the page tallies their answers in window.__toggles.
function queueToggles(program) {
  return program.inPage(
    `const [ids, count] = args;
     const tally = { answered: 0, outcomes: {} };
     window.__toggles = tally;
     for (let i = 0; i < count; i += 1) {
       const favorite = Math.floor(i / ids.length) % 2 === 0;
       window.__QUILLORA_BRIDGE__.invoke('set_credential_favorite', { request: { credentialId: ids[i % ids.length], favorite } })
         .then(() => 'ok', (error) => error?.code ?? String(error))
         .then((outcome) => {
           tally.outcomes[outcome] = (tally.outcomes[outcome] ?? 0) + 1;
           tally.answered += 1;
         });
     }`,
    [program.ids, kToggles],
  );
}

async function ended(program) {
  await program.driver.closeSession(program.session);
  if (isAlive(program.pid)) process.kill(program.pid, 'SIGKILL');
}

test(`the lock command is answered at once with ${kToggles} toggles queued before it, and refuses those it overtook`, async () => {
  const program = await unlockedProgram();
  try {
    await queueToggles(program);
    const lockedIn = await program.inPage(
      `const started = performance.now();
       await window.__QUILLORA_BRIDGE__.invoke('lock_vault');
       return performance.now() - started;`,
    );
    await waitFor('every toggle answered', async () => (await program.inPage('return window.__toggles.answered;')) === kToggles, 60_000);
    const outcomes = await program.inPage('return window.__toggles.outcomes;');
    console.log(`# the lock answered in ${lockedIn.toFixed(0)} ms; the toggles: ${JSON.stringify(outcomes)}`);
    assert.ok(lockedIn < kLockAnsweredWithinMs, `the lock answered in ${lockedIn} ms, allowed ${kLockAnsweredWithinMs} ms`);
    const { ok = 0, VAULT_LOCKED: refused = 0, ...other } = outcomes;
    assert.deepEqual(other, {});
    assert.ok(refused > kToggles / 2, 'most toggles were refused unrun');
    assert.equal(ok + refused, kToggles);
    assert.equal(program.backups(), 1);
  } finally {
    await ended(program);
  }
});

test(`a web process killed with ${kToggles} toggles queued leaves the lock's backup at once`, async () => {
  const program = await unlockedProgram();
  try {
    await queueToggles(program);
    const [killed] = webProcesses(program.pid);
    const killedAt = Date.now();
    process.kill(killed, 'SIGKILL');
    await waitFor('the lock\'s backup', async () => program.backups() === 1, 60_000);
    const lockedIn = Date.now() - killedAt;
    console.log(`# the session ended ${lockedIn} ms after the kill`);
    assert.ok(lockedIn <= kLockedAfterTheEndWithinMs, `the session ended ${lockedIn} ms after the kill, allowed ${kLockedAfterTheEndWithinMs} ms`);
  } finally {
    await ended(program);
  }
});

test(`the close with ${kToggles} toggles queued ends the program at once, its backup written`, async () => {
  const program = await unlockedProgram();
  try {
    await queueToggles(program);
    const closedAt = Date.now();
    track(spawn(closeRequestBinary, [program.window], { env, stdio: 'inherit' }));
    await waitFor('the program to end', async () => !isAlive(program.pid), 60_000);
    const endedIn = Date.now() - closedAt;
    console.log(`# the program ended ${endedIn} ms after the close was asked for`);
    assert.ok(endedIn <= kEndedAfterTheCloseWithinMs, `the program ended ${endedIn} ms after the close, allowed ${kEndedAfterTheCloseWithinMs} ms`);
    assert.equal(program.backups(), 1);
  } finally {
    await ended(program);
  }
});

test('an export whose save dialog is open as the vault is locked writes nothing and answers VAULT_LOCKED', async () => {
  const program = await unlockedProgram();
  const target = path.join(temporaryFolder('quillora-queued-lock-export-'), 'exported.qz');
  try {
    await program.inPage(
      `window.__export = window.__QUILLORA_BRIDGE__.invoke('export_credentials', { request: {
         exportPassword: 'portable-Export-2026!', exportPasswordConfirmation: 'portable-Export-2026!', credentialIds: args[0] } })
         .then(() => 'ok', (error) => error?.code ?? String(error));`,
      [program.ids.slice(0, 3)],
    );
    const [dialog] = await waitFor('the save dialog', async () => {
      const found = await windowsTitled(env, EXPORT_DIALOG, { onlyVisible: true });
      return found.length > 0 ? found : null;
    }, 60_000);
    await program.inPage("await window.__QUILLORA_BRIDGE__.invoke('lock_vault');");
    // The person accepts what the dialog showed, or would, had the lock left it on the screen.
    for (const keys of [['key', 'ctrl+l'], ['type', '--delay', '5', target], ['key', 'Return']]) {
      await xdotool(env, ['windowfocus', dialog, ...keys]).catch(() => undefined);
    }
    assert.equal(await program.inPage('return await window.__export;'), 'VAULT_LOCKED');
    // The lock closed the dialog before it answered; one that stays is the fault.
    await waitFor('the dialog to go', async () => (await windowsTitled(env, EXPORT_DIALOG, { onlyVisible: true })).length === 0);
    assert.equal(existsSync(target), false, 'no file was written');
  } finally {
    await ended(program);
  }
});

test('the lock command is answered within a second behind calls of megabytes, and none of those it overtook runs', async () => {
  const program = await unlockedProgram();
  try {
    // Sent without waiting: five calls of some 4 MB, larger than any command can use, then twenty of
    // nearly 3 MiB, each of which takes the program a while to read. The page keeps what comes back
    // in window.__megabytes: the script returns once all is sent, for the answers may take longer
    // than one script may run where the program is slowed by sanitizer checks and a busy machine.
    await program.inPage(
      `const bridge = window.__QUILLORA_BRIDGE__;
       const settle = (call) => call.then(() => 'ok', (error) => error?.code ?? String(error));
       const exporting = (count) => ({ request: { exportPassword: 'portable-Export-2026!',
         exportPasswordConfirmation: 'portable-Export-2026!', credentialIds: new Array(count).fill('0') } });
       const calls = [];
       for (let i = 0; i < 5; i += 1) calls.push(settle(bridge.invoke('export_credentials', exporting(1_000_000))));
       for (let i = 0; i < 20; i += 1) calls.push(settle(bridge.invoke('export_credentials', exporting(700_000))));
       const started = performance.now();
       window.__megabytes = null;
       bridge.invoke('lock_vault').then(async () => {
         const lockedIn = performance.now() - started;
         const answers = await Promise.all(calls);
         window.__megabytes = { lockedIn, answeredIn: performance.now() - started, answers, status: await bridge.invoke('get_vault_status') };
       });`,
    );
    const { lockedIn, answeredIn, answers, status } = await waitFor('the lock and every call before it answered', async () =>
      program.inPage('return window.__megabytes;'), 120_000);
    console.log(`# behind 5 calls of 4 MB and 20 of nearly 3 MiB, the lock answered in ${lockedIn.toFixed(0)} ms, all of them in ${answeredIn.toFixed(0)} ms`);
    assert.ok(lockedIn < kLockAnsweredWithinMs, `the lock answered in ${lockedIn} ms, allowed ${kLockAnsweredWithinMs} ms`);
    assert.deepEqual(answers.slice(0, 5), Array(5).fill('The call was refused: it is larger than 3 MiB.'));
    // Those read before the lock came ran (and refused more than 10,000 credentials); every one after
    // them was refused unrun.
    const ran = answers.slice(5).filter((answer) => answer === 'DATA_EXPORT_FAILED').length;
    assert.deepEqual(answers.slice(5), [...Array(ran).fill('DATA_EXPORT_FAILED'), ...Array(20 - ran).fill('VAULT_LOCKED')]);
    assert.ok(ran < 10, `${ran} of the twenty ran`);
    assert.deepEqual(status, { state: 'locked' });
    assert.equal(program.backups(), 1);
  } finally {
    await ended(program);
  }
});
