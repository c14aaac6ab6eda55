// What a script in the page can make the shipped program do at once, in a real window under Xvfb:
// a burst of calls is queued for a fixed set of workers instead of starting a thread each, and key
// derivations run at most two at a time, so neither memory nor threads grow with the burst; every
// call is still answered.
//
//   node bounded_work_test.mjs <quillora> [--sanitized]
//
// The program's peak memory (VmHWM) and its thread count are read from /proc/PID/status, which the
// kernel shows even for an undumpable process of the same user. With --sanitized (the
// AddressSanitizer build, which keeps freed memory in quarantine) the memory bound is not checked.
// Every wait is bounded, and the whole run is stopped after 200 seconds.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { bound, mainProgramWindow, sleep, startProgramEnvironment, statusField, stopChildren, waitFor } from './harness.mjs';

const [programBinary, ...flags] = process.argv.slice(2);
if (!programBinary) {
  console.error('usage: node bounded_work_test.mjs <quillora> [--sanitized]');
  process.exit(2);
}
const sanitized = flags.includes('--sanitized');
bound('bounded-work real-window test', 200);

const MASTER_PASSWORD = 'correct horse battery staple';
const kPeakMemoryLimitKib = 400 * 1024;
const kThreadLimit = 40;

let env;
let driver;
let session;
let program;

before(async () => {
  ({ env, driver } = await startProgramEnvironment('quillora-bounded-work-'));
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

// Sends `count` calls of `command` from the page all at once, without waiting for any, and waits
// (polling, so no single script outlasts the driver's limit) until every one is answered. `sample`
// runs at every poll. Gives how many calls ended with each outcome: "ok", or the failure's code.
async function burst(command, args, count, sample = () => undefined) {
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

test('64 wrong unlocks at once are all refused, and the program stays under 400 MiB at its peak', async () => {
  await inPage(
    `await window.__QUILLORA_BRIDGE__.invoke('create_vault', { request: { masterPassword: args[0] } });
     await window.__QUILLORA_BRIDGE__.invoke('lock_vault');`,
    [MASTER_PASSWORD],
  );
  const before = kib('VmHWM');
  const started = Date.now();
  const outcomes = await burst('unlock_vault', { request: { masterPassword: 'not the master password' } }, 64);
  console.log(`# 64 unlocks in ${Date.now() - started} ms; peak memory ${before} KiB before, ${kib('VmHWM')} KiB after`);
  assert.deepEqual(outcomes, { INVALID_MASTER_PASSWORD: 64 });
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
