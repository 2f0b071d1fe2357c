// How long the page takes, in headless Chromium, from the file chosen to
// data-state="done": for the demo set and for a file of 64 system disks
// (bench/make_bench_image). Each input is chosen several times; the median
// and the best are printed, as the page measures them (data-elapsed-ms,
// from its change event) and as seen from outside (from the upload call
// to the state, which adds the test's own round trips).
//   node web/test/bench_page.mjs [ROUNDS]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { buildPaths, chooseFile, launchBrowser, makeInputs, scratchDir } from './common.mjs';

const rounds = Number(process.argv[2] || 7);
const { web, exe } = buildPaths();
const inputs = scratchDir('d88web-bench-');
makeInputs(exe, inputs);
execFileSync(exe('make_bench_image'), ['64', path.join(inputs, 'bench64.d88')]);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const profile = scratchDir('d88web-profile-');
const browser = await launchBrowser(profile);
try {
  const page = await browser.newPage();
  await page.goto(pathToFileURL(path.join(web, 'index.html')).href, { waitUntil: 'load' });
  for (const name of ['demo.d88', 'bench64.d88']) {
    const inside = [];
    const outside = [];
    for (let i = 0; i < rounds; ++i) {
      const { state, elapsed } = await chooseFile(page, path.join(inputs, name));
      if (state !== 'done') throw new Error(`${name}: data-state ${state}`);
      inside.push(Number(await page.evaluate(() => document.body.dataset.elapsedMs)));
      outside.push(elapsed);
    }
    console.log(`${name}: page ${median(inside)} ms median, ${Math.min(...inside)} ms best; ` +
                `from outside ${median(outside)} ms median (${rounds} rounds)`);
  }
} finally {
  await browser.close();
  fs.rmSync(inputs, { recursive: true, force: true });
  fs.rmSync(profile, { recursive: true, force: true });
}
