// SPDX-License-Identifier: MIT
// The page in a real headless Chromium, against morvelin-unpack on the same
// files: real samples of each kind (and a library inside an archive)
// dropped into the page give the same entries, statuses and bytes, in the
// table, in each entry's view and in the saved ZIP; a damaged file shows its
// message and its bytes restored before it; a file of no known kind and one
// past 64 MiB are said to be so; a made library shows text as text (its
// padding cut, control bytes visible) and a binary member in hex, and the
// keyboard reaches it all; the page asks for nothing but its own files; the
// single-file page works opened from a file.
//
// Settings (scripts/test-web.sh gives them):
//   MORVELIN_WEB_DIR    the built page (build/web/web)
//   MORVELIN_UNPACK     the native morvelin-unpack
//   MORVELIN_TOOLS      the test build's folder of tests (lbr-pack and lzh-pack in its folders)
//   MORVELIN_SHARED     the shared sets of real files (skipped when absent)
//   MORVELIN_ARTIFACTS  where the screenshots go
//   CHROMIUM            the browser, when not chromium on PATH
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import {after, before, describe, it} from 'node:test';
import {fileURLToPath, pathToFileURL} from 'node:url';

import {catchDownloads, dropFiles, entryHashes, launchBrowser, readTable, readZip, serve, sha256, unpack,
  waitForInputs} from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const project = path.resolve(here, '../..');
const setting = (name, fallback) => path.resolve(process.env[name] || fallback);
const WEB_DIR = setting('MORVELIN_WEB_DIR', path.join(project, 'build/web/web'));
const UNPACK = setting('MORVELIN_UNPACK', path.join(project, 'build/release/morvelin-unpack'));
const TOOLS = setting('MORVELIN_TOOLS', path.join(project, 'build/release/tests'));
const SHARED = setting('MORVELIN_SHARED', path.join(project, '../shared'));
const ARTIFACTS = setting('MORVELIN_ARTIFACTS', path.join(project, 'build/web-test'));

// One real file of each kind, a library inside an archive, and a damaged
// crunched file.
const SAMPLES = [
  'corpus/files/00686ee026-HORSRACE.BYS',
  'squeeze/0006f75768-DIRF.MQC',
  'crunch/0006b70488-FONTP.BZN',
  'lbr/files/18b16d7f76-JTHLIB16.LBR',
  'arc/00312f01a6-PCP-FIND.ARK',
  'arc/0796537c91-MBUG027.ARC',
];
const DAMAGED = 'crunch/01c2ce2b88-LABEL.AZM';
const haveShared = [...SAMPLES, DAMAGED].every((f) => fs.existsSync(path.join(SHARED, f)));

const visible = (text) => text.replace(/[\x00-\x1f\x7f]/g, (c) => '^' + String.fromCharCode(c.charCodeAt(0) ^ 0x40));

// What the table should hold for a file, from morvelin-unpack -l --json:
// each entry's path and status, and each container's problems.
function expectedRows(name, objects) {
  const rows = [];
  for (const o of objects) {
    const status = o.failures.length ? o.failures.map(visible).join('; ') : 'ok';
    if ('entries' in o) {
      if (o.failures.length) rows.push({type: 'problem', path: '', status});
    } else {
      rows.push({type: 'entry', path: o.path.length ? o.path.map(visible).join('/') : name, status});
    }
  }
  return rows;
}

function listed(file) {
  const run = spawnSync(UNPACK, ['-l', '--json', file], {encoding: 'latin1'});
  return run.stdout.split('\n').filter(Boolean).map((line) => JSON.parse(line));
}

// The MS-DOS date and time of a file's modification time, in local time.
function dosStamp(date) {
  return [((date.getFullYear() - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate(),
    (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1)];
}

// Each case's bound: a browser that stops answering fails the case.
const BOUND = {timeout: 120000};

let browser, server, scratch, nextDownload;

async function freshPage(url = server.origin + '/') {
  const page = await browser.newPage();
  const requests = [];
  page.on('request', (request) => requests.push(request.url()));
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(url, {waitUntil: 'load'});
  return {page, requests, errors};
}

async function dropPaths(page, files) {
  await dropFiles(page, files.map((f) => ({name: path.basename(f), bytes: fs.readFileSync(f)})));
  await waitForInputs(page, files.length);
}

before(async () => {
  fs.mkdirSync(ARTIFACTS, {recursive: true});
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'morvelin-page-'));
  server = await serve(WEB_DIR);
  browser = await launchBrowser(path.join(scratch, 'profile'));
  nextDownload = await catchDownloads(browser, path.join(scratch, 'downloads'));
});

after(async () => {
  await browser?.close();
  server?.close();
  fs.rmSync(scratch, {recursive: true, force: true});
});

describe('real files, against morvelin-unpack', {skip: !haveShared && 'no shared sets beside the project'}, () => {
  for (const sample of SAMPLES) {
    it(`${path.basename(sample)}: the table, each entry's bytes and the saved ZIP`, BOUND, async () => {
      const file = path.join(SHARED, sample);
      const name = path.basename(file);
      const {page, errors} = await freshPage();
      await dropPaths(page, [file]);
      if (sample === SAMPLES[SAMPLES.length - 1])
        await page.screenshot({path: path.join(ARTIFACTS, 'after-drop.png'), fullPage: true});

      const rows = (await readTable(page)).map(({type, path, status}) => ({type, path, status}));
      assert.deepEqual(rows, expectedRows(name, listed(file)));

      const unpacked = unpack(UNPACK, file);
      const written = [...unpacked.files].filter(([, f]) => !f.folder);
      const views = await entryHashes(page);
      assert.ok(views.length > 0);
      for (const view of views.filter((v) => v.saved)) assert.equal(view.hash, unpacked.files.get(view.file)?.sha256, view.file);
      assert.equal(views.filter((v) => v.saved).length, written.length);

      await page.click('#save-all');
      const zip = readZip(fs.readFileSync(await nextDownload()));
      assert.deepEqual(zip.map((m) => m.name).sort(), [...unpacked.files.keys()].sort());
      for (const member of zip) {
        const expected = unpacked.files.get(member.name);
        if (!expected.folder) assert.equal(sha256(member.bytes), expected.sha256, member.name);
        if (member.date !== 0x21) assert.deepEqual([member.date, member.time], dosStamp(expected.mtime), member.name);
      }
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  it('a damaged file: its message, and the bytes restored before it offered as damaged', BOUND, async () => {
    const file = path.join(SHARED, DAMAGED);
    const {page} = await freshPage();
    await dropPaths(page, [file]);
    const expected = listed(file);
    assert.equal(expected.length, 1);
    assert.notDeepEqual(expected[0].failures, []);
    const [row] = await readTable(page);
    assert.equal(row.status, expected[0].failures.join('; '));
    assert.equal(row.damaged, expected[0].restored_size > 0);
    await page.click('#entries tr.entry');
    const note = await page.$eval('#view .damaged', (n) => n.textContent);
    assert.equal(note, `damaged: the bytes restored before the failure (${expected[0].failures.join('; ')})`);
    const [view] = await entryHashes(page);
    assert.equal(view.hash, unpack(UNPACK, file).files.get(view.file).sha256);
    await page.close();
  });

  it('several files at once: the totals of morvelin-unpack -t over them', BOUND, async () => {
    const files = [...SAMPLES, DAMAGED].map((f) => path.join(SHARED, f));
    const {page} = await freshPage();
    await dropPaths(page, files);
    const run = spawnSync(UNPACK, ['-t', ...files], {encoding: 'latin1'});
    const summary = run.stderr.trim().split('\n').pop().replace(/^morvelin-unpack: /, '');
    assert.equal(await page.$eval('#summary', (s) => s.textContent), summary);
    await page.close();
  });
});

describe('made files', () => {
  let made;
  before(() => {
    made = path.join(scratch, 'made');
    fs.mkdirSync(made);
    const write = (name, bytes) => fs.writeFileSync(path.join(made, name), bytes);
    // Text with CR LF line ends, an escape sequence and a bell, and CP/M's
    // padding; a binary file; an LZH file of the text; a library of them
    // and another library inside it.
    write('NOTE.TXT', Buffer.concat([Buffer.from('First line\r\nSecond \x1b[1mline\x07\r\n', 'latin1'),
      Buffer.alloc(90, 0x1a)]));
    write('CODE.COM', Buffer.from(Array.from({length: 300}, (_, i) => (i * 37) & 0xff)));
    // A test tool is built in its format's folder of the test build.
    const tool = (name, args) => {
      const found = fs.readdirSync(TOOLS).map((dir) => path.join(TOOLS, dir, name)).find((p) => fs.existsSync(p));
      assert.ok(found, `${name}: not in a folder of ${TOOLS}`);
      assert.equal(spawnSync(found, args).status, 0, `${name} ${args}`);
    };
    tool('lzh-pack', ['--name', 'NOTE.TXT', path.join(made, 'NOTE.TXT'), path.join(made, 'NOTE.TYT')]);
    tool('lbr-pack', ['INNER.TXT=' + path.join(made, 'NOTE.TXT'), path.join(made, 'INNER.LBR')]);
    tool('lbr-pack', ['--date=1987-06-05', 'NOTE.TYT=' + path.join(made, 'NOTE.TYT'), 'CODE.COM=' + path.join(made, 'CODE.COM'),
      'INNER.LBR=' + path.join(made, 'INNER.LBR'), path.join(made, 'MADE.LBR')]);
  });

  it('text as lines with its padding cut and control bytes visible; a binary member in hex; the keyboard', BOUND, async () => {
    const {page} = await freshPage();
    await dropPaths(page, [path.join(made, 'MADE.LBR')]);
    assert.deepEqual((await readTable(page)).map((r) => [r.path, r.status]),
      [['NOTE.TYT', 'ok'], ['CODE.COM', 'ok'], ['INNER.LBR/INNER.TXT', 'ok']]);

    await page.focus('#entries tr.entry');
    await page.keyboard.press('Enter');
    const text = await page.$eval('#view pre.text', (pre) => ({
      text: pre.textContent, marks: Array.from(pre.querySelectorAll('.ctl'), (m) => m.textContent)}));
    assert.deepEqual(text, {text: 'First line\nSecond ^[[1mline^G\n', marks: ['^[', '^G']});

    await page.keyboard.press('Escape');
    assert.equal(await page.$eval('#view', (v) => v.hidden), true);
    assert.equal(await page.evaluate(() => document.activeElement.cells[0].textContent), 'NOTE.TYT');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    const hex = await page.$eval('#view pre.hex', (pre) => pre.textContent.split('\n'));
    assert.equal(hex.length, Math.ceil(300 / 16));
    assert.equal(hex[0], '00000000  00 25 4a 6f 94 b9 de 03 28 4d 72 97 bc e1 06 2b  .%Jo....(Mr....+');

    await page.keyboard.press('s');
    const saved = await nextDownload();
    assert.equal(path.basename(saved), 'CODE.COM');
    assert.equal(sha256(fs.readFileSync(saved)), unpack(UNPACK, path.join(made, 'MADE.LBR')).files.get('CODE.COM').sha256);
    await page.close();
  });

  it('a ZIP member named in code page 437 shown and saved under its UTF-8 name', BOUND, async () => {
    // One stored member, CAF\x82.TXT: 0x82 is e acute in code page 437, and
    // flag bit 11 is clear.
    const name = Buffer.from('CAF\x82.TXT', 'latin1'), data = Buffer.from('caf\xe9\r\n', 'latin1');
    const local = Buffer.alloc(30), central = Buffer.alloc(46), end = Buffer.alloc(22);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(10, 4);
    local.writeUInt32LE(zlib.crc32(data), 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(name.length, 26);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(10, 4);
    central.writeUInt16LE(10, 6);
    local.copy(central, 16, 14, 26);
    central.writeUInt16LE(name.length, 28);
    end.writeUInt32LE(0x06054b50, 0);
    end.writeUInt16LE(1, 8);
    end.writeUInt16LE(1, 10);
    end.writeUInt32LE(46 + name.length, 12);
    end.writeUInt32LE(30 + name.length + data.length, 16);
    const archive = Buffer.concat([local, name, data, central, name, end]);
    const file = path.join(made, 'CP437.ZIP');
    fs.writeFileSync(file, archive);

    const {page} = await freshPage();
    await dropPaths(page, [file]);
    assert.deepEqual((await readTable(page)).map((r) => [r.path, r.status]), [['CAF\u00e9.TXT', 'ok']]);
    await page.click('#save-all');
    const zip = readZip(fs.readFileSync(await nextDownload()));
    assert.deepEqual(zip.map((m) => m.name), ['CAF\u00e9.TXT']);
    assert.deepEqual([...unpack(UNPACK, file).files.keys()], ['CAF\u00e9.TXT']);
    assert.deepEqual(Buffer.from(zip[0].bytes), data);
    await page.close();
  });

  it('a file of no known kind, and one past 64 MiB, said to be so', BOUND, async () => {
    const {page} = await freshPage();
    await dropFiles(page, [{name: 'WELCOME.TXT', bytes: fs.readFileSync(path.join(project, 'samples/WELCOME.TXT'))},
      {name: 'DISK.IMG', size: 64 * 1024 * 1024 + 1}]);
    await waitForInputs(page, 2);
    assert.deepEqual((await readTable(page)).map((r) => [r.input, r.status]), [
      ['WELCOME.TXT', 'not an LBR library, an ARC or ZIP archive or a CP/M compressed file: a file of no known kind'],
      ['DISK.IMG', 'larger than 64 MiB (67108865 bytes): this page holds files of up to 64 MiB'],
    ]);
    assert.equal(await page.$eval('#summary', (s) => s.textContent), '2 inputs, 0 members: 0 ok, 2 failed');
    await page.close();
  });

  it('files chosen with its button; and it asks for nothing but its own files', BOUND, async () => {
    const {page, requests} = await freshPage();
    const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#choose')]);
    await chooser.accept([path.join(made, 'MADE.LBR'), path.join(made, 'NOTE.TYT')]);
    await waitForInputs(page, 2);
    assert.deepEqual((await readTable(page)).map((r) => [r.input, r.path, r.status]), [['MADE.LBR', 'NOTE.TYT', 'ok'],
      ['MADE.LBR', 'CODE.COM', 'ok'], ['MADE.LBR', 'INNER.LBR/INNER.TXT', 'ok'], ['NOTE.TYT', 'NOTE.TYT', 'ok']]);
    await page.click('#entries tr.entry');
    await page.click('#save-all');
    await nextDownload();
    await page.close();
    const own = (url) => url.startsWith(server.origin + '/') || url.startsWith('blob:' + server.origin + '/');
    assert.deepEqual(requests.filter((url) => !own(url)).map((url) => url.slice(0, 100)), []);
    assert.deepEqual([...new Set(server.requested)].sort(), ['/', '/morvelin.js', '/morvelin.wasm', '/page.js']);
  });

  it('the single-file page, opened from a file, gives the same', BOUND, async () => {
    const {page, requests, errors} = await freshPage(pathToFileURL(path.join(WEB_DIR, 'morvelin.html')).href);
    await dropPaths(page, [path.join(made, 'MADE.LBR')]);
    assert.deepEqual((await readTable(page)).map((r) => [r.path, r.status]),
      [['NOTE.TYT', 'ok'], ['CODE.COM', 'ok'], ['INNER.LBR/INNER.TXT', 'ok']]);
    await page.screenshot({path: path.join(ARTIFACTS, 'single-file-page.png'), fullPage: true});
    // The module inside comes from a data: address, read in the page.
    assert.deepEqual(requests.filter((url) => !url.startsWith('data:')), [pathToFileURL(path.join(WEB_DIR, 'morvelin.html')).href]);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('within its sizes: .wasm 128 KiB, page.js 24 KiB, the single-file page 200 KiB', () => {
    const size = (name) => fs.statSync(path.join(WEB_DIR, name)).size;
    assert.ok(size('morvelin.wasm') <= 128 * 1024, `morvelin.wasm: ${size('morvelin.wasm')}`);
    assert.ok(size('page.js') <= 24 * 1024, `page.js: ${size('page.js')}`);
    assert.ok(size('morvelin.html') <= 200 * 1024, `morvelin.html: ${size('morvelin.html')}`);
  });
});
