// SPDX-License-Identifier: MIT
// What the page's tests stand on: the built page served from 127.0.0.1 by
// a static server of their own (every request it answers is kept), Debian's
// Chromium started headless through puppeteer-core, files dropped into the
// page as a person drops them, the table read back, a saved download
// caught, a stored ZIP read, and morvelin-unpack run on the same file.
import {spawnSync} from 'node:child_process';
import {createHash} from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

// The browser: the CHROMIUM setting, or the first of these on PATH.
export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    for (const dir of (process.env.PATH || '').split(path.delimiter)) {
      const candidate = path.join(dir, name);
      if (dir && fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error('no chromium on PATH: install it or set CHROMIUM to its path');
}

// Headless, with nothing of its own going out (this machine's network is
// closed, and a test of "no request but the page's own" must see only the
// page's), in a profile of its own.  The sandbox cannot run as root: off
// only then.
export async function launchBrowser(profileDir) {
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profileDir}`];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({executablePath: findChromium(), headless: true, args, ignoreDefaultArgs: ['--headless=new']});
}

const TYPES = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm'};

// Serves the folder's files on 127.0.0.1; requested holds each path asked for.
export async function serve(folder) {
  const requested = [];
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    requested.push(url.pathname);
    const file = path.join(folder, url.pathname === '/' ? 'index.html' : path.normalize(url.pathname));
    if (!file.startsWith(folder) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream'});
    response.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {origin: `http://127.0.0.1:${server.address().port}`, requested, close: () => server.close()};
}

export function sha256(bytes) { return createHash('sha256').update(bytes).digest('hex'); }

// Drops the files ({name, bytes}, or {name, size} for a file of zeros made
// in the page) on the page, as a drag from the desktop ends.
export async function dropFiles(page, files) {
  const given = files.map((f) => ({name: f.name, base64: f.bytes ? Buffer.from(f.bytes).toString('base64') : null,
    size: f.size || 0}));
  await page.evaluate((given) => {
    const transfer = new DataTransfer();
    for (const f of given) {
      const bytes = f.base64 ? Uint8Array.from(atob(f.base64), (c) => c.charCodeAt(0)) : new Uint8Array(f.size);
      transfer.items.add(new File([bytes], f.name));
    }
    const target = document.getElementById('drop');
    for (const type of ['dragenter', 'dragover', 'drop'])
      target.dispatchEvent(new DragEvent(type, {bubbles: true, cancelable: true, dataTransfer: transfer}));
  }, given);
}

// Waits until the page has taken this many inputs in all.
export async function waitForInputs(page, count) {
  await page.waitForFunction((count) => document.querySelectorAll('#entries tr.input').length >= count &&
    /inputs?, /.test(document.getElementById('summary').textContent), {timeout: 60000}, count);
}

// The table's rows: {input, path, kind, method, status} for each entry
// ("ok", or its messages) and each problem row, in order.
export async function readTable(page) {
  return page.evaluate(() => {
    const rows = [];
    let input = '';
    for (const row of document.querySelectorAll('#entries tbody tr')) {
      if (row.classList.contains('input')) { input = row.querySelector('.path').textContent; continue; }
      const cells = row.cells;
      const message = row.querySelector('.message');
      rows.push({input, type: row.className.split(' ')[0], path: row.classList.contains('entry') ? cells[0].textContent : '',
        kind: row.classList.contains('entry') ? cells[1].textContent : '',
        status: message ? message.textContent : (row.querySelector('.ok') ? 'ok' : ''),
        damaged: !!row.querySelector('.damaged')});
    }
    return rows;
  });
}

// Each entry row opened in turn: {file, hash, saved}, the path its view
// names, the SHA-256 it shows, and whether it has bytes to save.
export async function entryHashes(page) {
  const count = await page.$$eval('#entries tr.entry', (rows) => rows.length);
  const views = [];
  for (let i = 0; i < count; i++) {
    await page.evaluate((i) => document.querySelectorAll('#entries tr.entry')[i].click(), i);
    const view = await page.waitForFunction(() => {
      const hash = document.querySelector('#view .hash');
      if (!hash || !hash.textContent.startsWith('SHA-256 ')) return false;
      return {file: document.querySelector('#view header .path').textContent, hash: hash.textContent.slice(8),
        saved: !document.querySelector('#view p.message')};
    }, {timeout: 30000});
    views.push(await view.jsonValue());
    await page.evaluate(() => { document.querySelector('#view .hash').textContent = ''; });
  }
  return views;
}

// Downloads of the page go to folder; the function returned resolves with
// the path of the next one finished (one may finish before it is asked for).
export async function catchDownloads(browser, folder) {
  const session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: folder, eventsEnabled: true});
  const names = new Map();
  const finished = [];
  let waiting = null;
  session.on('Browser.downloadWillBegin', (event) => names.set(event.guid, event.suggestedFilename));
  session.on('Browser.downloadProgress', (event) => {
    if (event.state !== 'completed') return;
    finished.push(path.join(folder, names.get(event.guid)));
    if (waiting) waiting();
  });
  return () => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no download finished within 30 s')), 30000);
    waiting = () => {
      if (finished.length === 0) return;
      clearTimeout(timer);
      waiting = null;
      resolve(finished.shift());
    };
    waiting();
  });
}

// A ZIP's members as {name, bytes, crc, date, time, comment}, read through
// its central directory; stored members only, as the page writes them.
export function readZip(zip) {
  const view = new DataView(zip.buffer, zip.byteOffset, zip.byteLength);
  let end = zip.length - 22;
  while (end >= 0 && view.getUint32(end, true) !== 0x06054b50) end--;
  if (end < 0) throw new Error('no end of central directory');
  const count = view.getUint16(end + 10, true);
  let at = view.getUint32(end + 16, true);
  const members = [];
  for (let i = 0; i < count; i++) {
    if (view.getUint32(at, true) !== 0x02014b50) throw new Error(`no central header at ${at}`);
    const method = view.getUint16(at + 10, true);
    const nameLength = view.getUint16(at + 28, true), extra = view.getUint16(at + 30, true);
    const commentLength = view.getUint16(at + 32, true);
    const size = view.getUint32(at + 20, true), offset = view.getUint32(at + 42, true);
    // Flag bit 11: the name and comment are UTF-8.
    const encoding = view.getUint16(at + 8, true) & 0x800 ? 'utf8' : 'latin1';
    const name = zip.subarray(at + 46, at + 46 + nameLength).toString(encoding);
    const comment = zip.subarray(at + 46 + nameLength + extra, at + 46 + nameLength + extra + commentLength)
      .toString(encoding);
    if (method !== 0) throw new Error(`${name}: method ${method}, not stored`);
    if (view.getUint32(offset, true) !== 0x04034b50) throw new Error(`${name}: no local header`);
    const start = offset + 30 + view.getUint16(offset + 26, true) + view.getUint16(offset + 28, true);
    members.push({name, bytes: zip.subarray(start, start + size), crc: view.getUint32(at + 16, true),
      time: view.getUint16(at + 12, true), date: view.getUint16(at + 14, true), comment});
    at += 46 + nameLength + extra + commentLength;
  }
  return members;
}

// morvelin-unpack on the same file: -t --json's objects, and the files it
// writes into a scratch folder, by their paths there, with their SHA-256
// and modification times.
export function unpack(program, file) {
  const listed = spawnSync(program, ['-t', '--json', file], {encoding: 'latin1'});
  const objects = listed.stdout.split('\n').filter(Boolean).map((line) => JSON.parse(line));
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'morvelin-web-'));
  spawnSync(program, ['-d', scratch, file], {encoding: 'latin1'});
  const files = new Map();
  const walk = (dir, prefix) => {
    for (const name of fs.readdirSync(dir).sort()) {
      const full = path.join(dir, name);
      const stat = fs.statSync(full);
      if (stat.isDirectory()) {
        files.set(prefix + name + '/', {folder: true, mtime: stat.mtime});
        walk(full, prefix + name + '/');
      } else {
        files.set(prefix + name, {sha256: sha256(fs.readFileSync(full)), mtime: stat.mtime});
      }
    }
  };
  walk(scratch, '');
  fs.rmSync(scratch, {recursive: true, force: true});
  return {objects, files, status: listed.status};
}
