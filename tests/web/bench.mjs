// SPDX-License-Identifier: MIT
// The page's speed beside the native program's: one file restored RUNS
// times in headless Chromium (the page's own walk of it, timed inside the
// page from its bytes in to its entries' bytes out) and RUNS times by
// morvelin-unpack -t (the whole process, timed over a shell's loop of ten
// runs so that Node's own start of a process is not counted), the two
// alternating, and the ratio of the medians printed (with the min-max of
// the per-pair ratios).
//   node tests/web/bench.mjs FILE     (settings as for page.test.mjs; RUNS, default 11)
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import {launchBrowser, serve} from './harness.mjs';

const file = process.argv[2];
const runs = Number(process.env.RUNS || 11);
const webDir = path.resolve(process.env.MORVELIN_WEB_DIR || 'build/web/web');
const unpack = path.resolve(process.env.MORVELIN_UNPACK || 'build/release/morvelin-unpack');
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'morvelin-bench-'));
const server = await serve(webDir);
const browser = await launchBrowser(profile);
try {
  const page = await browser.newPage();
  await page.goto(server.origin + '/');
  await page.evaluate(async (base64) => {
    window.benchBytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    await loadModule();
  }, fs.readFileSync(file).toString('base64'));
  const inPage = () => page.evaluate(async (name) => {
    const start = performance.now();
    const {report} = await walk(name, window.benchBytes);
    if (report.failed !== 0) throw new Error(JSON.stringify(report).slice(0, 300));
    return performance.now() - start;
  }, path.basename(file));
  const LOOP = 10;
  const native = () => {
    const start = process.hrtime.bigint();
    const run = spawnSync('sh', ['-c', `for i in ${'x '.repeat(LOOP)}; do "$0" -t "$1" || exit 1; done`, unpack, file]);
    if (run.status !== 0) throw new Error(`morvelin-unpack: ${run.stderr}`);
    return Number(process.hrtime.bigint() - start) / 1e6 / LOOP;
  };
  await inPage();  // the first run compiles the module's code
  native();
  const pageTimes = [], nativeTimes = [];
  for (let i = 0; i < runs; i++) {
    pageTimes.push(await inPage());
    nativeTimes.push(native());
  }
  const ratios = pageTimes.map((t, i) => t / nativeTimes[i]);
  console.log(`${path.basename(file)}: page ${median(pageTimes).toFixed(2)} ms, morvelin-unpack -t ` +
    `${median(nativeTimes).toFixed(2)} ms (medians of ${runs}): ratio ${(median(pageTimes) / median(nativeTimes)).toFixed(2)} ` +
    `(per pair ${Math.min(...ratios).toFixed(2)}-${Math.max(...ratios).toFixed(2)})`);
} finally {
  await browser.close();
  server.close();
  fs.rmSync(profile, {recursive: true, force: true});
}
