// SPDX-License-Identifier: MIT
// The page over MORVELIN's module: files dropped or chosen are handed to
// morvelin_walk one at a time, each entry it reports becomes a row, and an
// entry's bytes can be read (as text or in hex) and saved, alone or all in
// a ZIP written here (stored, with the folders of nested containers and the
// entries' dates).  Nothing is sent anywhere: the module and the bytes stay
// in the page.
'use strict';

const MAX_INPUT = 64 * 1024 * 1024;  // as morvelin_web.h's MORVELIN_MAX_INPUT
const HEX_SHOWN = 256 * 1024;        // a hex view shows this much at first
const $ = (id) => document.getElementById(id);

let modulePromise = null;
// One per input: {name, report, bytes: [Uint8Array per entry], failure}.
const inputs = [];

function loadModule() {
  if (!modulePromise) modulePromise = MorvelinModule();
  return modulePromise;
}

// Days since 1 January 1970 by the local calendar: dates after today are
// taken as garbage, as morvelin-unpack takes them.
function todayInDays() {
  const now = new Date();
  return Math.floor(Date.UTC(now.getFullYear(), now.getMonth(), now.getDate()) / 86400000);
}

// The input's bytes and name (one byte per character) into the module's
// memory, its walk, and each entry's bytes copied out.  The report's JSON
// holds one byte per character too (CP/M names are not text of any known
// encoding); shown, each byte is taken as Latin-1.  A walk that throws (the
// module's memory run out) leaves the module unusable: nothing is freed,
// and the caller starts a new one.
async function walk(name, bytes) {
  const m = await loadModule();
  const input = m._morvelin_new(bytes.length);
  const namePtr = m._malloc(name.length + 1);
  if (!input || !namePtr) throw new Error('not enough memory');
  m.HEAPU8.set(bytes, m._morvelin_buffer(input));
  m.HEAPU8.set(Uint8Array.from(name, (c) => c.charCodeAt(0) & 0xff), namePtr);
  m.HEAPU8[namePtr + name.length] = 0;
  const report = JSON.parse(m.UTF8ToString(m._morvelin_walk(input, namePtr, todayInDays())));
  const entryBytes = report.entries.map((_, i) => {
    const at = m._morvelin_entry_bytes(input, i);
    return m.HEAPU8.slice(at, at + m._morvelin_entry_size(input, i));
  });
  m._free(namePtr);
  m._morvelin_free(input);
  return {report, entryBytes};
}

async function addFiles(files) {
  for (const file of files) {
    const input = {name: file.name, report: null, bytes: [], failure: null};
    if (file.size > MAX_INPUT) {
      input.failure = `larger than 64 MiB (${file.size} bytes): this page holds files of up to 64 MiB`;
    } else {
      $('summary').textContent = `reading ${file.name}…`;
      await new Promise((resolve) => setTimeout(resolve));  // let the page show it first
      try {
        const result = await walk(latin1(file.name), new Uint8Array(await file.arrayBuffer()));
        input.report = result.report;
        input.bytes = result.entryBytes;
      } catch (error) {
        modulePromise = null;  // a new module for the next file
        input.failure = /memory|abort/i.test(String(error)) ? 'not enough memory' : String(error.message || error);
      }
    }
    inputs.push(input);
    showInput(input, inputs.length - 1);
    showSummary();
  }
}

// A file name as the bytes a CP/M name would hold: characters past Latin-1
// become '_'.
function latin1(text) {
  return Array.from(text, (c) => (c.charCodeAt(0) < 256 && c.length === 1 ? c : '_')).join('');
}

// A name's bytes (one character each, as the report gives them) read as
// UTF-8 when they are UTF-8 (a ZIP entry's name, a host file's), else as
// they are.
const utf8Decoder = new TextDecoder('utf-8', {fatal: true});
function asText(bytes) {
  if (!/[\x80-\xff]/.test(bytes)) return bytes;
  try {
    return utf8Decoder.decode(Uint8Array.from(bytes, (c) => c.charCodeAt(0)));
  } catch {
    return bytes;
  }
}

// Control bytes made visible, so that a name shows what it holds.
function visible(text) {
  return asText(text).replace(/[\x00-\x1f\x7f]/g, (c) => '^' + String.fromCharCode(c.charCodeAt(0) ^ 0x40));
}

function el(tag, attributes, ...children) {
  const node = document.createElement(tag);
  Object.assign(node, attributes);
  for (const child of children) node.append(child);
  return node;
}

function plural(n, one, many) { return `${n} ${n === 1 ? one : many}`; }

// As morvelin-unpack -t sums up its run.
function showSummary() {
  let members = 0, ok = 0, failed = 0;
  for (const input of inputs) {
    if (input.report) {
      members += input.report.members;
      ok += input.report.ok;
      failed += input.report.failed;
    } else {
      failed += 1;
    }
  }
  $('summary').textContent = inputs.length === 0 ? '' :
    `${plural(inputs.length, 'input', 'inputs')}, ${plural(members, 'member', 'members')}: ${ok} ok, ${failed} failed`;
  $('actions').hidden = inputs.length === 0;
  $('entries').hidden = inputs.length === 0;
}

function statusCell(failures, damaged) {
  if (failures.length === 0) return el('td', {className: 'ok', textContent: 'ok'});
  const cell = el('td', {className: 'failed'});
  cell.append(el('span', {className: 'message', textContent: failures.map(visible).join('; ')}));
  if (damaged) cell.append(' ', el('span', {className: 'damaged', textContent: '(damaged: what was restored before it is kept)'}));
  return cell;
}

function showInput(input, inputIndex) {
  const body = $('entries').tBodies[0];
  const report = input.report;
  const head = el('th', {colSpan: 8});
  head.append(el('span', {className: 'path', textContent: visible(input.name)}));
  if (report && report.kind) head.append(` — ${report.kind}`);
  body.append(el('tr', {className: 'input'}, head));
  const message = input.failure || (report && report.message &&
    (report.kind ? report.message : `${report.message}: a file of no known kind`));
  if (message) {
    body.append(el('tr', {className: 'problem'}, el('td', {colSpan: 6}), statusCell([message], false), el('td')));
    return;
  }
  // A container's own damage stands where the walk met it, before its entries.
  const problems = (before) => {
    for (const container of report.containers) {
      if (container.before !== before) continue;
      const where = container.path.length ? container.path.map(visible).join('/') : visible(input.name);
      const row = (cell) => body.append(el('tr', {className: 'problem'}, el('td', {className: 'path', textContent: where}),
        el('td', {textContent: container.kind}), el('td', {colSpan: 4}), cell, el('td')));
      if (container.problems.length !== 0) row(statusCell(container.problems, false));
      // A warning is told, and is no failure.
      if (container.warnings.length !== 0)
        row(el('td', {className: 'warning', textContent: 'warning: ' + container.warnings.map(visible).join('; ')}));
    }
  };
  report.entries.forEach((entry, i) => {
    problems(i);
    const name = entry.path.length ? entry.path.map(visible).join('/') : visible(input.name);
    const row = el('tr', {className: 'entry', tabIndex: 0},
      el('td', {className: 'path', textContent: name}),
      el('td', {textContent: entry.kind}), el('td', {textContent: entry.method}),
      el('td', {className: 'n', textContent: String(entry.stored)}),
      el('td', {className: 'n', textContent: entry.restored === null ? '-' : String(entry.restored)}),
      el('td', {textContent: entry.date || '-'}), statusCell(entry.failures, entry.damaged));
    row.dataset.input = inputIndex;
    row.dataset.entry = i;
    const save = el('button', {type: 'button', textContent: entry.damaged ? 'Save (damaged)' : 'Save',
      tabIndex: -1, disabled: !entry.saved});
    save.addEventListener('click', (event) => { event.stopPropagation(); saveEntry(inputIndex, i); });
    row.append(el('td', {}, save));
    row.addEventListener('click', () => showEntry(row));
    body.append(row);
  });
  problems(report.entries.length);
}

// ---------------------------------------------------------------------------
// Reading an entry: text with CP/M's end-of-file padding cut, CR LF as line
// ends and other control bytes shown as ^X; anything else in hex.

const CPM_EOF = 0x1a;

function textEnd(bytes) {
  const end = bytes.indexOf(CPM_EOF);
  return end < 0 ? bytes.length : end;
}

// Text when no byte before the padding is zero and nine in ten at least are
// printable or a line or page break; WordStar's high bit on the last letter
// of a word is taken as printable.
function looksLikeText(bytes) {
  const end = textEnd(bytes);
  let odd = 0;
  for (let i = 0; i < end; i++) {
    const b = bytes[i] & 0x7f;
    if (bytes[i] === 0) return false;
    if (!(b >= 0x20 && b < 0x7f) && b !== 0x0d && b !== 0x0a && b !== 0x09 && b !== 0x0c) odd++;
  }
  return odd * 10 <= end;
}

// A byte of WordStar's (its high bit set on a printable one) is shown as
// the letter it marks; a control byte as ^X (M-^X with the high bit), set
// apart, so that nothing in the file is hidden or acts on the page.
function textView(bytes) {
  const pre = el('pre', {className: 'text'});
  const end = textEnd(bytes);
  let run = '';
  const mark = (text, b) => {
    if (run) pre.append(run);
    run = '';
    pre.append(el('span', {className: 'ctl', title: `byte 0x${hex2(b)}`, textContent: text}));
  };
  for (let i = 0; i < end; i++) {
    const b = bytes[i];
    const low = b & 0x7f;
    if (b === 0x0d && bytes[i + 1] === 0x0a) { run += '\n'; i++; }
    else if (b === 0x0a || b === 0x09) run += String.fromCharCode(b);
    else if (low >= 0x20 && low < 0x7f) run += String.fromCharCode(low);
    else mark((b & 0x80 ? 'M-' : '') + '^' + String.fromCharCode(low ^ 0x40), b);
  }
  if (run) pre.append(run);
  return pre;
}

function hex2(b) { return b.toString(16).padStart(2, '0'); }

function hexView(bytes, limit) {
  const shown = Math.min(bytes.length, limit);
  const lines = [];
  for (let at = 0; at < shown; at += 16) {
    const row = bytes.subarray(at, Math.min(at + 16, shown));
    const hex = Array.from(row, hex2).join(' ').padEnd(47);
    const text = Array.from(row, (b) => (b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : '.')).join('');
    lines.push(`${at.toString(16).padStart(8, '0')}  ${hex}  ${text}`);
  }
  return el('pre', {className: 'hex', textContent: lines.join('\n')});
}

async function sha256(bytes) {
  if (!crypto.subtle) return '';
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return Array.from(digest, hex2).join('');
}

let viewToken = 0;

async function showEntry(row) {
  for (const chosen of document.querySelectorAll('tr.chosen')) chosen.classList.remove('chosen');
  row.classList.add('chosen');
  const input = inputs[row.dataset.input];
  const entry = input.report.entries[row.dataset.entry];
  const bytes = input.bytes[row.dataset.entry];
  const view = $('view');
  const token = ++viewToken;
  view.replaceChildren();
  view.hidden = false;
  const named = entry.file || entry.path.join('/') || input.name;
  const header = el('header', {}, el('strong', {className: 'path', textContent: visible(named)}),
    el('span', {textContent: `${bytes.length} bytes`}));
  if (entry.damaged) header.append(el('span', {className: 'damaged', textContent: 'damaged: the bytes restored before ' +
    `the failure (${entry.failures.map(visible).join('; ')})`}));
  const hash = el('span', {className: 'hash'});
  header.append(hash);
  const close = el('button', {type: 'button', textContent: 'Close'});
  close.addEventListener('click', () => closeView());
  header.append(close);
  view.append(header);
  if (!entry.saved) view.append(el('p', {className: 'message', textContent: 'Nothing restored: ' +
    entry.failures.map(visible).join('; ')}));
  else if (looksLikeText(bytes)) view.append(textView(bytes));
  else {
    view.append(hexView(bytes, HEX_SHOWN));
    if (bytes.length > HEX_SHOWN) {
      const more = el('button', {type: 'button', textContent: `Show all ${bytes.length} bytes`});
      more.addEventListener('click', () => { view.querySelector('pre').replaceWith(hexView(bytes, Infinity)); more.remove(); });
      view.append(more);
    }
  }
  view.scrollIntoView({block: 'nearest'});
  const digest = await sha256(bytes);
  if (token === viewToken) hash.textContent = digest && `SHA-256 ${digest}`;
}

function closeView() {
  const chosen = document.querySelector('tr.chosen');
  $('view').hidden = true;
  $('view').replaceChildren();
  if (chosen) chosen.focus();
}

// ---------------------------------------------------------------------------
// Saving: one entry as its file, or everything as a ZIP of stored members.

function download(name, blob) {
  const url = URL.createObjectURL(blob);
  const link = el('a', {href: url, download: name});
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

function baseName(path) { return path.slice(path.lastIndexOf('/') + 1); }

function saveEntry(inputIndex, entryIndex) {
  const input = inputs[inputIndex];
  const entry = input.report.entries[entryIndex];
  if (!entry.saved) return;
  download(asText(baseName(entry.file)), new Blob([input.bytes[entryIndex]], {type: 'application/octet-stream'}));
}

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes) {
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// MS-DOS date and time, as ZIP keeps them: no date before 1980; a member of
// no date gets 1 January 1980.
function dosDateTime(when) {
  if (!when || when[0] < 1980 || when[0] > 2107) return [0x21, 0];
  const [year, month, day, hour, minute, second] = when;
  return [((year - 1980) << 9) | (month << 5) | day, (hour << 11) | (minute << 5) | (second >> 1)];
}

// The members in order, each {name, bytes, when, comment}; a name holds one
// byte per character, and a folder's ends with '/'.
function zipOf(members) {
  const parts = [];
  const central = [];
  let offset = 0;
  const header = (size) => { const b = new Uint8Array(size); return [b, new DataView(b.buffer)]; };
  const bytesOf = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));
  for (const member of members) {
    const name = bytesOf(member.name);
    const comment = bytesOf(member.comment || '');
    // Flag bit 11: the name is UTF-8 (it is not ASCII, and reads as UTF-8).
    const flags = asText(member.name) !== member.name ? 0x800 : 0;
    const crc = crc32(member.bytes);
    const [date, time] = dosDateTime(member.when);
    const size = member.bytes.length;
    if (offset + 30 + name.length + size > 0xffffffff) throw new Error('more than 4 GiB: too large for a ZIP');
    const [local, l] = header(30);
    l.setUint32(0, 0x04034b50, true);
    l.setUint16(4, 10, true);  // version needed: 1.0, stored
    l.setUint16(6, flags, true);
    l.setUint16(10, time, true);
    l.setUint16(12, date, true);
    l.setUint32(14, crc, true);
    l.setUint32(18, size, true);
    l.setUint32(22, size, true);
    l.setUint16(26, name.length, true);
    parts.push(local, name, member.bytes);
    const [entry, c] = header(46);
    c.setUint32(0, 0x02014b50, true);
    c.setUint16(4, 10, true);
    c.setUint16(6, 10, true);
    c.setUint16(8, flags, true);
    c.setUint16(12, time, true);
    c.setUint16(14, date, true);
    c.setUint32(16, crc, true);
    c.setUint32(20, size, true);
    c.setUint32(24, size, true);
    c.setUint16(28, name.length, true);
    c.setUint16(32, comment.length, true);
    c.setUint32(38, member.name.endsWith('/') ? 0x10 : 0, true);  // MS-DOS's folder attribute
    c.setUint32(42, offset, true);
    central.push(entry, name, comment);
    offset += 30 + name.length + size;
  }
  const centralSize = central.reduce((sum, part) => sum + part.length, 0);
  const [end, e] = header(22);
  e.setUint32(0, 0x06054b50, true);
  e.setUint16(8, members.length, true);
  e.setUint16(10, members.length, true);
  e.setUint32(12, centralSize, true);
  e.setUint32(16, offset, true);
  if (members.length > 0xffff) throw new Error('more than 65535 members: too many for a ZIP');
  return new Blob([...parts, ...central, end], {type: 'application/zip'});
}

// Every entry that leaves a file, under the folders it lies in, each folder
// dated as the entry its container was found in; with several inputs, each
// input's in a folder of its own name.  Of two files of one name, the first
// is kept, as morvelin-unpack keeps it.
function zipMembers() {
  const members = [];
  const taken = new Set();
  const add = (member) => { if (!taken.has(member.name)) { taken.add(member.name); members.push(member); } };
  for (const input of inputs) {
    if (!input.report) continue;
    const top = inputs.length > 1 ? latin1(input.name).replace(/^\./, '_') + '/' : '';
    const dates = new Map(input.report.containers.map((c) => [top + c.folder, c.when]));
    input.report.entries.forEach((entry, i) => {
      if (!entry.saved) return;
      const parts = (top + entry.file).split('/');
      for (let n = 1; n < parts.length; n++) {
        const folder = parts.slice(0, n).join('/') + '/';
        add({name: folder, bytes: new Uint8Array(0), when: dates.get(folder)});
      }
      add({name: top + entry.file, bytes: input.bytes[i], when: entry.when,
        comment: entry.damaged ? 'damaged: ' + entry.failures.join('; ') : ''});
    });
  }
  return members;
}

function saveAll() {
  try {
    download(inputs.length === 1 ? `${latin1(inputs[0].name)}.zip` : 'morvelin.zip', zipOf(zipMembers()));
  } catch (error) {
    $('summary').textContent += ` — ${error.message}`;
  }
}

// ---------------------------------------------------------------------------
// Files in, and the keyboard.

function setUp() {
  const drop = $('drop');
  const files = $('files');
  $('choose').addEventListener('click', () => files.click());
  files.addEventListener('change', () => { addFiles(Array.from(files.files)); files.value = ''; });
  document.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
  document.addEventListener('dragleave', () => drop.classList.remove('over'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    if (event.dataTransfer && event.dataTransfer.files.length) addFiles(Array.from(event.dataTransfer.files));
  });
  $('save-all').addEventListener('click', saveAll);
  $('clear').addEventListener('click', () => {
    inputs.length = 0;
    $('entries').tBodies[0].replaceChildren();
    closeView();
    showSummary();
  });
  $('entries').addEventListener('keydown', (event) => {
    const row = event.target.closest('tr.entry');
    if (!row) return;
    const rows = Array.from(document.querySelectorAll('tr.entry'));
    const at = rows.indexOf(row);
    if (event.key === 'ArrowDown' && at + 1 < rows.length) rows[at + 1].focus();
    else if (event.key === 'ArrowUp' && at > 0) rows[at - 1].focus();
    else if (event.key === 'Enter' || event.key === ' ') showEntry(row);
    else if (event.key === 's' || event.key === 'S') saveEntry(+row.dataset.input, +row.dataset.entry);
    else return;
    event.preventDefault();
  });
  document.addEventListener('keydown', (event) => { if (event.key === 'Escape' && !$('view').hidden) closeView(); });
  loadModule();
}

setUp();
