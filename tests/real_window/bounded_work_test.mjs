// What a script in the page can make the shipped program do at once, in a real window under Xvfb:
// a burst of calls is queued for a fixed set of workers instead of starting a thread each, and key
// derivations run at most two at a time, so neither memory nor threads grow with the burst; every
// call is still answered. Derivations waiting their turn hold up neither a call that derives
// nothing, nor a lock, which refuses them, nor the way out.
//
//   node bounded_work_test.mjs <quillora> <x11_close_request> [--sanitized]
//
// The program's peak memory (VmHWM) and its thread count are read from /proc/PID/status, which the
// kernel shows even for an undumpable process of the same user. With --sanitized (the
// AddressSanitizer build, which keeps freed memory in quarantine) the memory bound is not checked.
// The second binary asks `main` to close as a window manager would. Every wait is bounded, and the
// whole run is stopped after 200 seconds.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { bound, mainProgramWindow, sleep, startProgramEnvironment, statusField, stopChildren, track, waitFor } from './harness.mjs';

const [programBinary, closeRequestBinary, ...flags] = process.argv.slice(2);
if (!programBinary || !closeRequestBinary) {
  console.error('usage: node bounded_work_test.mjs <quillora> <x11_close_request> [--sanitized]');
  process.exit(2);
}
const sanitized = flags.includes('--sanitized');
bound('bounded-work real-window test', 200);

const MASTER_PASSWORD = 'correct horse battery staple';
const kPeakMemoryLimitKib = 400 * 1024;
const kThreadLimit = 40;

let env;
let dataHome;
let driver;
let session;
let program;

before(async () => {
  ({ env, dataHome, driver } = await startProgramEnvironment('quillora-bounded-work-'));
  session = await driver.openSession(programBinary);
  program = await mainProgramWindow(env);
});

after(async () => {
  if (session) await driver.closeSession(session);
  stopChildren();
});

const kib = (field) => Number.parseInt(statusField(program.pid, field), 10);
const threads = () => Number.parseInt(statusField(program.pid, 'Threads'), 10);

async function inPage(body, args) {
  const reply = await driver.inPage(session, body, args);
  assert.equal(reply.ok, true, JSON.stringify(reply));
  return reply.value;
}

// Sends `count` calls of `command` from the page all at once, without waiting for any; the page
// tallies their answers in window.__burst.
async function sendAtOnce(command, args, count) {
  await inPage(
    `const [command, request, count] = args;
     const tally = { answered: 0, outcomes: {} };
     window.__burst = tally;
     for (let i = 0; i < count; i += 1) {
       window.__QUILLORA_BRIDGE__.invoke(command, request).then(
         () => 'ok',
         (error) => error?.code ?? String(error),
       ).then((outcome) => {
         tally.outcomes[outcome] = (tally.outcomes[outcome] ?? 0) + 1;
         tally.answered += 1;
       });
     }`,
    [command, args, count],
  );
}

// Sends `count` calls of `command` from the page all at once and waits (polling, so no single script
// outlasts the driver's limit) until every one is answered. `sample` runs at every poll. Gives how
// many calls ended with each outcome: "ok", or the failure's code.
async function burst(command, args, count, sample = () => undefined) {
  await sendAtOnce(command, args, count);
  await waitFor(
    `${count} answers to ${command}`,
    async () => {
      sample();
      return (await inPage('return window.__burst.answered;')) === count;
    },
    150_000,
  );
  return inPage('return window.__burst.outcomes;');
}

// Twelve derivations at once, without the limit, take the program's peak past 800 MiB.
const kUnlocks = 12;

test(`${kUnlocks} wrong unlocks at once are all refused, and the program stays under 400 MiB at its peak`, async () => {
  await inPage(
    `await window.__QUILLORA_BRIDGE__.invoke('create_vault', { request: { masterPassword: args[0] } });
     await window.__QUILLORA_BRIDGE__.invoke('lock_vault');`,
    [MASTER_PASSWORD],
  );
  const before = kib('VmHWM');
  const started = Date.now();
  const outcomes = await burst('unlock_vault', { request: { masterPassword: 'not the master password' } }, kUnlocks);
  console.log(`# ${kUnlocks} unlocks in ${Date.now() - started} ms; peak memory ${before} KiB before, ${kib('VmHWM')} KiB after`);
  assert.deepEqual(outcomes, { INVALID_MASTER_PASSWORD: kUnlocks });
  if (!sanitized) assert.ok(kib('VmHWM') < kPeakMemoryLimitKib, `peak memory ${kib('VmHWM')} KiB`);
});

test('2,000 copies at once keep the program under 40 threads, during and after, and are all answered', async () => {
  const id = await inPage(
    `const bridge = window.__QUILLORA_BRIDGE__;
     await bridge.invoke('unlock_vault', { request: { masterPassword: args[0] } });
     const created = await bridge.invoke('create_credential', { request: {
       type: 'web', name: 'Burst', url: 'https://example.com', username: 'ana', password: 'burst-Password-42!',
       description: '', folderId: null, favorite: false } });
     return created.id;`,
    [MASTER_PASSWORD],
  );
  let most = threads();
  const started = Date.now();
  const outcomes = await burst('copy_credential_password', { request: { credentialId: id } }, 2000, () => {
    most = Math.max(most, threads());
  });
  const answeredIn = Date.now() - started;
  for (let i = 0; i < 10; i += 1) {
    await sleep(100);
    most = Math.max(most, threads());
  }
  console.log(`# 2,000 copies in ${answeredIn} ms; at most ${most} threads, ${threads()} a second later`);
  assert.deepEqual(outcomes, { ok: 2000 });
  assert.ok(most < kThreadLimit, `${most} threads`);
});

// How long one call takes from the page's call to its answer, in milliseconds.
function timedCall(command) {
  return inPage(
    `const started = performance.now();
     await window.__QUILLORA_BRIDGE__.invoke(args[0]);
     return performance.now() - started;`,
    [command],
  );
}

const kQueued = 240;
// Without their lane, the derivations ahead of a call hold it up for kQueued / 2 derivations in a
// row, 120 of them (20 s or more on a quiet machine, where one takes 150 to 300 ms); with it, a
// call that derives nothing is answered in milliseconds there, and in tens of them on a machine
// whose processors are all busy with other work. The bound lies between: two seconds, or two
// derivations on a machine so loaded that they take longer.
const kAnsweredWithinMs = 2_000;

test(`with ${kQueued} wrong unlocks waiting, a status call is answered at once and a lock refuses those still waiting`, async () => {
  await inPage("await window.__QUILLORA_BRIDGE__.invoke('lock_vault');");
  const wrongUnlock = { request: { masterPassword: 'not the master password' } };
  const derivation = await inPage(
    `const started = performance.now();
     await window.__QUILLORA_BRIDGE__.invoke('unlock_vault', args[0]).catch(() => null);
     return performance.now() - started;`,
    [wrongUnlock],
  );
  const answeredWithinMs = Math.max(kAnsweredWithinMs, 2 * derivation);
  await sendAtOnce('unlock_vault', wrongUnlock, kQueued);
  const status = await timedCall('get_vault_status');
  const lock = await timedCall('lock_vault');
  const lockedAt = Date.now();
  await waitFor('every unlock answered', async () => (await inPage('return window.__burst.answered;')) === kQueued, 60_000);
  const outcomes = await inPage('return window.__burst.outcomes;');
  console.log(`# status in ${status.toFixed(1)} ms, lock in ${lock.toFixed(1)} ms (one derivation ${derivation.toFixed(0)} ms), every unlock answered ${Date.now() - lockedAt} ms after: ${JSON.stringify(outcomes)}`);
  assert.ok(status < answeredWithinMs, `status answered in ${status} ms, allowed ${answeredWithinMs.toFixed(0)} ms`);
  assert.ok(lock < answeredWithinMs, `lock answered in ${lock} ms, allowed ${answeredWithinMs.toFixed(0)} ms`);
  // Those already deriving finish; none of those still waiting is tried.
  const { VAULT_LOCKED: refused = 0, INVALID_MASTER_PASSWORD: tried = 0, ...other } = outcomes;
  assert.deepEqual(other, {});
  assert.equal(refused + tried, kQueued);
  assert.ok(refused >= kQueued - 8, JSON.stringify(outcomes));
});

test(`closing main with ${kQueued} master-password changes waiting locks and backs up the vault and ends the program within seconds`, async () => {
  const backups = () => {
    const folder = path.join(dataHome, 'com.quillora.desktop', 'backups');
    return existsSync(folder) ? readdirSync(folder).length : 0;
  };
  await inPage("await window.__QUILLORA_BRIDGE__.invoke('unlock_vault', { request: { masterPassword: args[0] } });", [MASTER_PASSWORD]);
  // The way out locks, writes the backup and ends the program's processes, leaving the derivations
  // already running (which cannot be stopped) to end alone: 0.2 s on a quiet machine, about a second
  // with every processor busy with other work. The bound is three times what one derivation takes on
  // this machine now, and five seconds more, far below what the derivations waiting would take
  // (kQueued / 2 of them in a row).
  const change = { currentMasterPassword: 'not the master password', newMasterPassword: 'another long passphrase', newMasterPasswordConfirmation: 'another long passphrase' };
  const derivation = await inPage(
    `const started = performance.now();
     await window.__QUILLORA_BRIDGE__.invoke('change_master_password', { request: args[0] }).catch(() => null);
     return performance.now() - started;`,
    [change],
  );
  const endedWithinMs = 5_000 + 3 * derivation;
  // What the session holds is another content than every backup's (two copies of one content keep
  // one place), so the close's backup shows as a file more.
  await inPage("await window.__QUILLORA_BRIDGE__.invoke('create_folder', { request: { name: 'Antes de cerrar' } });");
  const before = backups();
  await sendAtOnce('change_master_password', { request: change }, kQueued);
  const started = Date.now();
  const closeRequest = track(spawn(closeRequestBinary, [program.window], { env, stdio: 'inherit' }));
  await new Promise((resolve) => closeRequest.on('exit', resolve));
  const alive = () => statusField(program.pid, 'State') !== '' && !statusField(program.pid, 'State').startsWith('Z');
  await waitFor('the program to end', async () => !alive(), endedWithinMs + 60_000);
  const endedIn = Date.now() - started;
  console.log(`# the program ended ${endedIn} ms after the close was asked for; one derivation takes ${derivation.toFixed(0)} ms`);
  assert.ok(endedIn < endedWithinMs, `ended ${endedIn} ms after the close, allowed ${endedWithinMs.toFixed(0)} ms`);
  assert.equal(backups(), before + 1, 'the close locked the open vault into one backup');
});
