// The shipped program's protections seen from outside, in a real window under Xvfb: no core file
// for it or its web processes, the web processes in a sandbox of their own and without memory that
// is both writable and executable, an oversize or too deep call refused while the window goes on
// answering, no connection of any kind leaving the page, and what the program's memory holds of a
// session's secrets once the vault is locked.
//
//   node security_test.mjs <quillora> <memory_probe> [--sanitized]
//
// The bridge, besides: a call that is not valid Unicode is refused as such, its key never reaches a
// page script, and only the page's main frame holds it. And the web processes' memory closed to
// another program of the same user: the program is started a second time as an unprivileged user
// (nobody; starting it so needs root, and without it those subtests are skipped), and the memory
// probe, run as that same user, tries to reach its web process's memory.
//
// Reading the memory: the program makes itself undumpable at start, so no debugger of the same user
// may attach or read /proc/PID/mem; the kernel still allows both to a process holding CAP_SYS_PTRACE,
// which the tests have as root (without it the memory subtest is skipped and says why). The test
// reads what a core would hold, the resident pages of every readable mapping, straight from
// /proc/PID/mem: gcore writes the same memory, but as 5 to 6 GB per process here (the JavaScript
// engine reserves 64 GiB of readable address space), about 45 s each. With --sanitized (the
// AddressSanitizer build, whose shadow memory is terabytes of mappings) the memory is not read.
// Every wait is bounded, and the whole run is stopped after 150 seconds.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { closeSync, existsSync, openSync, readFileSync, readSync, readdirSync, readlinkSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  bound,
  mainProgramWindow,
  stagedProgram,
  startProgramEnvironment,
  statusField,
  stopChildren,
  sleep,
  webProcesses,
} from './harness.mjs';

const [programBinary, memoryProbe, ...flags] = process.argv.slice(2);
if (!programBinary || !memoryProbe) {
  console.error('usage: node security_test.mjs <quillora> <memory_probe> [--sanitized]');
  process.exit(2);
}
const sanitized = flags.includes('--sanitized');
bound('security real-window test', 150);

let env;
let dataHome;
let driver;
let session;
let program;

// Copies left in the program's memory after the lock (see the last subtest). Most lie in blocks
// WebKit freed, so how many of them are still whole depends on which of those blocks glibc handed
// out again before the lock: 5 to 9 of the revealed password over 30 runs of a journey with one
// lock, most often 6 or 7, and always 2 of the master password. The journey now locks, unlocks and
// locks again, which left 6 or 7 of the revealed password and 2 of the master password (3 once)
// over 48 runs: where they lay was looked up in 18 of them, 5 and 2 in WebKit's message buffers
// every time, the rest in the program's worker threads' stacks, in the vector registers that the
// dynamic linker saves there while it binds a library function at its first call, still holding
// pieces of the vault's text or of a call. The bounds are kept from the shorter journey: what this
// one left stays within them.
const kReachedInProgram = { master: 3, revealed: 10 };

const invoke = (command, args) => driver.invokeInPage(session, command, args);

function coreLimit(pid) {
  const line = readFileSync(`/proc/${pid}/limits`, 'utf8')
    .split('\n')
    .find((l) => l.startsWith('Max core file size'));
  return line.split(/\s+/).slice(4, 6);
}

const namespace = (pid, kind) => readlinkSync(`/proc/${pid}/ns/${kind}`);

// Yama's ptrace_scope (0 to 3), or null where the kernel runs without Yama.
function yamaScope() {
  try {
    return Number(readFileSync('/proc/sys/kernel/yama/ptrace_scope', 'utf8'));
  } catch {
    return null;
  }
}

// The memory a core of `pid` would hold, as runs of resident (or swapped-out) pages:
// [address, length] pairs. The JavaScript engine reserves tens of GiB of readable address space and
// touches little of it, so only the pages the process actually has are read (found through
// /proc/PID/pagemap), not whole mappings.
function residentRuns(pid) {
  const runs = [];
  const pagemap = openSync(`/proc/${pid}/pagemap`, 'r');
  const entries = Buffer.alloc(8 * 65536);
  try {
    for (const line of readFileSync(`/proc/${pid}/maps`, 'utf8').split('\n')) {
      const [range, perms, , , , name] = line.split(/\s+/);
      if (!range || perms[0] !== 'r' || name === '[vvar]' || name === '[vsyscall]') continue;
      const [start, end] = range.split('-').map((h) => Number.parseInt(h, 16));
      for (let page = start / 4096; page < end / 4096; ) {
        const count = Math.min(65536, end / 4096 - page);
        const read = readSync(pagemap, entries, 0, count * 8, page * 8);
        for (let i = 0; i < read / 8; i += 1) {
          // Bit 63: present in memory; bit 62: swapped out.
          const high = entries.readUInt32LE(i * 8 + 4);
          if ((high & 0xc0000000) === 0) continue;
          const address = (page + i) * 4096;
          const last = runs[runs.length - 1];
          if (last && last[0] + last[1] === address) last[1] += 4096;
          else runs.push([address, 4096]);
        }
        page += count;
      }
    }
  } finally {
    closeSync(pagemap);
  }
  return runs;
}

// How often each of `secrets` occurs in the memory of `pid`, as UTF-8 (also JavaScript's one-byte
// strings: the secrets are ASCII) and as UTF-16, with the bytes read.
function copiesInMemory(pid, secrets) {
  const needles = secrets.flatMap((s) => [Buffer.from(s, 'utf8'), Buffer.from(s, 'utf16le')]);
  const counts = needles.map(() => 0);
  const memory = openSync(`/proc/${pid}/mem`, 'r');
  let bytes = 0;
  try {
    for (const [address, length] of residentRuns(pid)) {
      const run = Buffer.alloc(length);
      let read = 0;
      try {
        read = readSync(memory, run, 0, length, address);
      } catch {
        continue;  // unmapped since the map was read
      }
      bytes += read;
      const view = run.subarray(0, read);
      needles.forEach((needle, i) => {
        for (let at = view.indexOf(needle); at !== -1; at = view.indexOf(needle, at + 1)) counts[i] += 1;
      });
    }
  } finally {
    closeSync(memory);
  }
  return { bytes, counts: secrets.map((_, i) => ({ utf8: counts[2 * i], utf16: counts[2 * i + 1] })) };
}

before(async () => {
  ({ env, dataHome, driver } = await startProgramEnvironment('quillora-security-'));
  session = await driver.openSession(programBinary);
  program = await mainProgramWindow(env);
});

after(async () => {
  if (session) await driver.closeSession(session);
  stopChildren();
});

test('neither the program nor its web processes may write a core file', () => {
  assert.deepEqual(coreLimit(program.pid), ['0', '0']);
  const pages = webProcesses(program.pid);
  assert.ok(pages.length > 0, 'no web process found');
  for (const pid of pages) assert.deepEqual(coreLimit(pid), ['0', '0'], `web process ${pid}`);
});

test('the web processes run in mount, PID and user namespaces of their own', () => {
  // The program shares the test's own namespaces (nothing between them makes new ones); the test's
  // are read, since an undumpable program's are readable only with CAP_SYS_PTRACE. Run as root,
  // WebKit's launcher keeps the web processes in the caller's user namespace; for anyone else it
  // makes one.
  const kinds = process.getuid() === 0 ? ['mnt', 'pid'] : ['mnt', 'pid', 'user'];
  const describe = (pid) => ['mnt', 'pid', 'user'].map((k) => namespace(pid, k)).join(' ');
  for (const pid of webProcesses(program.pid)) {
    console.log(`# web process ${pid}: ${describe(pid)}; program: ${describe('self')}`);
    for (const kind of kinds) {
      assert.notEqual(namespace(pid, kind), namespace('self', kind), `${kind} namespace of web process ${pid}`);
    }
  }
});

// The pages' script engine runs without its compilers, so nothing in a web process may be written
// and then run as code: a mapping both writable and executable is what a JIT would have made.
test('the web processes hold no memory that is both writable and executable', () => {
  for (const pid of webProcesses(program.pid)) {
    const both = readFileSync(`/proc/${pid}/maps`, 'utf8')
      .split('\n')
      .filter((line) => /^\S+ rwx/.test(line));
    assert.deepEqual(both, [], `web process ${pid}`);
  }
});

test('the bridge refuses an oversize or too deep call and goes on answering', async () => {
  // A 2 MiB photo, the largest request the page makes, passes the bridge and reaches its command.
  const photo = await driver.inPage(
    session,
    `const photo = 'data:image/png;base64,' + 'A'.repeat(Math.ceil((2 << 20) / 3) * 4);
     return window.__QUILLORA_BRIDGE__.invoke('update_user_profile',
       { request: { name: 'Ana', email: 'ana@example.com', avatarDataUrl: photo } }).catch((e) => e);`,
  );
  assert.equal(typeof photo.value?.code, 'string', JSON.stringify(photo));

  const started = Date.now();
  const oversize = await driver.inPage(
    session,
    `const big = 'data:image/png;base64,' + 'A'.repeat(4 << 20);
     return window.__QUILLORA_BRIDGE__.invoke('update_user_profile',
       { request: { name: 'Ana', email: 'ana@example.com', avatarDataUrl: big } }).catch((e) => e);`,
  );
  console.log(`# a 4 MiB call was refused in ${Date.now() - started} ms`);
  assert.deepEqual(oversize, { ok: true, value: 'The call was refused: it is larger than 3 MiB.' });

  const deep = await invoke('unlock_vault', { request: JSON.parse('['.repeat(200) + ']'.repeat(200)) });
  assert.deepEqual(deep, {
    ok: false,
    error: 'The call was refused: its arguments are nested deeper than 128 arrays and objects.',
  });

  // Half of a surrogate pair, which a JavaScript string may hold and no Unicode text does.
  const lone = await driver.inPage(
    session,
    `return window.__QUILLORA_BRIDGE__.invoke('get_vault_status', { note: String.fromCharCode(0xd800) }).catch((e) => e);`,
  );
  assert.deepEqual(lone, {
    ok: true,
    value: 'The call was refused: its text is not valid Unicode (a lone surrogate or bytes that are no UTF-8).',
  });
  assert.deepEqual(await invoke('get_vault_status'), { ok: true, value: { state: 'notInitialized' } });
});

test("the bridge's key never reaches a page script, even through a getter on every object's toJSON", async () => {
  // JSON.stringify asks each object it writes for its toJSON, so a getter there is handed them all,
  // with the members they hold. The key is 64 hexadecimal digits.
  const seen = await driver.inPage(
    session,
    `const handed = [];
     Object.defineProperty(Object.prototype, 'toJSON', {
       configurable: true,
       get() {
         for (const [name, value] of Object.entries(this)) handed.push(typeof value === 'string' && /^[0-9a-f]{64}$/.test(value) ? 'a key' : name);
         return undefined;
       },
     });
     try {
       const status = await window.__QUILLORA_BRIDGE__.invoke('get_vault_status', { probe: {} });
       return { status, handed };
     } finally {
       delete Object.prototype.toJSON;
     }`,
  );
  assert.equal(seen.ok, true, JSON.stringify(seen));
  assert.deepEqual(seen.value.status, { state: 'notInitialized' });
  assert.ok(seen.value.handed.includes('probe'), JSON.stringify(seen.value.handed));
  assert.ok(!seen.value.handed.includes('a key'), JSON.stringify(seen.value.handed));
});

test("a frame inside the page has no message handler: the bridge is the main frame's alone", async () => {
  // Frames a script may add: one of the program's own pages, and one written in place. A frame the
  // window or the content policy does not let load keeps the empty document every frame starts with,
  // which is looked at all the same once the frame has had a second to load.
  const frames = await driver.inPage(
    session,
    `const open = (name, set) => new Promise((resolve) => {
       const frame = document.createElement('iframe');
       frame.addEventListener('load', () => resolve(frame), { once: true });
       document.addEventListener('securitypolicyviolation', () => resolve(frame), { once: true });
       setTimeout(() => resolve(frame), 1000);
       set(frame);
       document.body.append(frame);
     });
     const handlers = {};
     for (const [name, set] of [
       ['page', (frame) => { frame.src = 'quillora://localhost/index.html'; }],
       ['written in place', (frame) => { frame.srcdoc = '<p>frame</p>'; }],
     ]) {
       const frame = await open(name, set);
       handlers[name] = typeof frame.contentWindow.webkit.messageHandlers;
       frame.remove();
     }
     handlers.main = typeof window.webkit.messageHandlers.quillora;
     return handlers;`,
  );
  assert.deepEqual(frames, { ok: true, value: { page: 'undefined', 'written in place': 'undefined', main: 'object' } });
  assert.deepEqual(await invoke('get_vault_status'), { ok: true, value: { state: 'notInitialized' } });
});

// The policy refuses the page's own requests, but hints such as preconnect are carried out by the
// network process, which the policy does not govern: whatever a script could read would leave with
// them. A listener on a loopback port stands for any server; the page aims every kind of request at
// it, in both schemes, and the listener must see nothing.
test('no connection leaves the page, whatever kind of request a script makes', async () => {
  const connections = [];
  const listener = net.createServer((socket) => {
    connections.push(socket.remoteAddress);
    socket.destroy();
  });
  await new Promise((resolve, reject) => {
    listener.on('error', reject);
    listener.listen(0, '127.0.0.1', resolve);
  });
  try {
    const { port } = listener.address();
    const fetched = await driver.inPage(
      session,
      `const [port] = args;
       const link = (rel, scheme) => {
         const element = document.createElement('link');
         element.rel = rel;
         element.href = scheme + '://127.0.0.1:' + port + '/' + rel;
         document.head.append(element);
       };
       for (const scheme of ['http', 'https']) {
         for (const rel of ['preconnect', 'dns-prefetch', 'prefetch']) link(rel, scheme);
       }
       const image = new Image();
       image.src = 'http://127.0.0.1:' + port + '/image.png';
       document.body.append(image);
       return fetch('http://127.0.0.1:' + port + '/fetch').then(() => 'answered', () => 'refused');`,
      [port],
    );
    assert.deepEqual(fetched, { ok: true, value: 'refused' });
    // Hints have no completion a script can wait for: the network process acts on them within
    // milliseconds, so a few seconds without a connection is a clear answer.
    await sleep(2500);
    assert.deepEqual(connections, []);
  } finally {
    listener.close();
  }
});

test('after the lock, the program\'s memory holds no more copies of the session\'s secrets than the bridge must leave', async (t) => {
  if (sanitized) {
    t.skip('the AddressSanitizer build maps terabytes of shadow memory, too much to read');
    return;
  }
  if (!/^[0-9a-f]+$/.test(statusField('self', 'CapEff')) || (BigInt(`0x${statusField('self', 'CapEff')}`) & (1n << 19n)) === 0n) {
    t.skip('reading the undumpable program\'s memory needs CAP_SYS_PTRACE');
    return;
  }
  if (yamaScope() === 3) {
    t.skip("Yama's scope 3 refuses every attach, root's too, and opening /proc/PID/mem is one");
    return;
  }
  // The secrets are made in the page from random values: only their letters' positions in the
  // alphabet travel through WebDriver, so neither the driver's messages nor the program's automation
  // channel ever holds the texts themselves.
  const journey = await driver.inPage(
    session,
    `const alphabet = 'ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789';
     const pick = () => Array.from(crypto.getRandomValues(new Uint8Array(28)), (b) => b % alphabet.length);
     const text = (positions) => positions.map((p) => alphabet[p]).join('');
     const master = pick();
     const secret = pick();
     const bridge = window.__QUILLORA_BRIDGE__;
     await bridge.invoke('create_vault', { request: { masterPassword: text(master) } });
     const created = await bridge.invoke('create_credential', { request: {
       type: 'web', name: 'Probe', url: 'https://example.com', username: 'probe',
       password: text(secret), description: '', folderId: null, favorite: false } });
     const locks = [await bridge.invoke('lock_vault')];
     await bridge.invoke('unlock_vault', { request: { masterPassword: text(master) } });
     const revealed = await bridge.invoke('reveal_password', { request: { credentialId: created.id } });
     const same = revealed === text(secret);
     locks.push(await bridge.invoke('lock_vault'));
     return { master, secret, same, locks };`,
  );
  assert.equal(journey.ok, true, JSON.stringify(journey));
  assert.equal(journey.value.same, true);
  const locked = { backupCreated: true, rekeyedElsewhere: false, keptAt: null, keptIn: null };
  assert.deepEqual(journey.value.locks, [locked, locked]);
  // The unlock and the counted lock read the copies beside the vault file: the credential's save
  // left the created vault as the `.bak`, and the first lock wrote a backup (the second's holds the
  // same content, and one copy of it stays).
  const dataFolder = path.join(dataHome, 'com.quillora.desktop');
  assert.ok(existsSync(path.join(dataFolder, 'vault.quillora.bak')), 'no .bak beside the vault file');
  assert.equal(readdirSync(path.join(dataFolder, 'backups')).length, 1, 'one backup of the one content');
  const alphabet = 'ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789';
  const text = (positions) => positions.map((p) => alphabet[p]).join('');
  // The lock ends the session, wiping what the program held of it, before it answers: read at once,
  // the counts are those read a second later.
  const secrets = [text(journey.value.master), text(journey.value.secret)];

  const found = {};
  for (const [name, pid] of [['program', program.pid], ...webProcesses(program.pid).map((pid) => ['web process', pid])]) {
    const { bytes, counts } = copiesInMemory(pid, secrets);
    const [master, revealed] = counts;
    console.log(
      `# ${name} ${pid} (${Math.round(bytes / 2 ** 20)} MiB resident): master password ` +
        `${master.utf8} UTF-8 + ${master.utf16} UTF-16, revealed password ${revealed.utf8} UTF-8 + ${revealed.utf16} UTF-16`,
    );
    found[name] ??= counts;
  }
  // What is left lies mostly in WebKit's own buffers, which the program cannot wipe: the
  // inter-process message buffers each call and answer passed through, and the JavaScript strings
  // WebKit makes of them, which no public interface lets the program collect. The program's own
  // buffers are all wiped; the registers saved by lazy binding (above) are not. A change that
  // leaves copies of its own, beyond the spread of WebKit's, fails here.
  const [master, revealed] = found.program;
  assert.ok(master.utf8 + master.utf16 <= kReachedInProgram.master, `master password: ${JSON.stringify(master)}`);
  assert.ok(revealed.utf8 + revealed.utf16 <= kReachedInProgram.revealed, `revealed password: ${JSON.stringify(revealed)}`);
});

// The web process is not dumpable, so its /proc files, its memory among them, belong to root. But
// WebKit's sandbox runs it in a user namespace made by the same user, and the kernel grants the
// owner of a user namespace CAP_SYS_PTRACE over whatever runs in it, which outweighs dumpability
// and which Yama's scopes 1 and 2 let through as well: only scope 3, which refuses every attach,
// keeps the user from attaching and from process_vm_readv. No step inside the web process can
// change that, since the namespace it runs in is fixed when it starts. What the probe finds is
// checked against what this machine's kernel allows.
test('another program of the same user, with the vault unlocked', async (t) => {
  if (process.getuid() !== 0) {
    t.skip('starting the program as another user needs root');
    return;
  }
  const nobody = { uid: 65534, gid: 65534 };
  // That user may not enter the checkout's folders, which hold the build.
  const { binary, companions: [probeBinary] } = stagedProgram(programBinary, { companions: [memoryProbe] });
  const { env: ownEnv, driver: ownDriver } = await startProgramEnvironment('quillora-unprivileged-', { asUser: nobody });
  const ownSession = await ownDriver.openSession(binary);
  try {
    const { pid: ownPid } = await mainProgramWindow(ownEnv);
    const created = await ownDriver.invokeInPage(ownSession, 'create_vault', {
      request: { masterPassword: 'correct horse battery staple' },
    });
    assert.equal(created.ok, true, JSON.stringify(created));
    // Each web process, probed as the program's own user at the start of its first readable mapping.
    const probes = webProcesses(ownPid).map((pid) => {
      const mapping = readFileSync(`/proc/${pid}/maps`, 'utf8')
        .split('\n')
        .find((line) => /^\S+ r/.test(line));
      const output = execFileSync(
        'setpriv',
        [`--reuid=${nobody.uid}`, `--regid=${nobody.gid}`, '--clear-groups', probeBinary, String(pid), mapping.split('-')[0]],
        { encoding: 'utf8' },
      );
      const ownNamespace = namespace(pid, 'user') !== namespace('self', 'user');
      console.log(
        `# web process ${pid} of user ${statusField(pid, 'Uid').split(/\s+/)[0]}, ` +
          `${ownNamespace ? 'in a user namespace of its own' : "in the user's own namespace"}: ${output.trim()}`,
      );
      return { pid, ownNamespace, ...JSON.parse(output) };
    });
    assert.ok(probes.length > 0, 'no web process found');

    await t.test("it cannot read a web process's memory through /proc/PID/mem", () => {
      for (const probe of probes) assert.match(probe.procMem, /^refused/, `web process ${probe.pid}`);
    });
    const scope = yamaScope();
    const where = `exactly where the kernel lets it trace (Yama scope ${scope ?? 'absent'})`;
    await t.test(`it attaches to a web process and reads it with process_vm_readv ${where}`, () => {
      for (const probe of probes) {
        const traceable = probe.ownNamespace && scope !== 3;
        const expected = traceable ? /^read$/ : /^refused/;
        assert.match(probe.ptrace, expected, `web process ${probe.pid}`);
        assert.match(probe.processVmReadv, expected, `web process ${probe.pid}`);
      }
    });
  } finally {
    await ownDriver.closeSession(ownSession);
  }
});
