// How long the page takes against the native programs on the same file:
// the demo set and a file of 64 system disks (bench/make_bench_image), in
// one alternating run. Each round, in an order shuffled anew, the page is
// given each file (from the file's choice to data-state="done": as the page
// measures it from its change event, and as seen from outside, from the
// test's upload call, which adds the browser's round trips) and the
// native programs are run on it:
//   cut+json     d88cut FILE in a fresh folder (in memory, /dev/shm, where
//                there is one, as the page's folder is; in the folder
//                $D88WEB_BENCH_CUT_DIR where it is set), then d88info --json
//                FILE: the files and everything the page's tables show
//   same output  also d88info --svg FILE and d88info --sums FILE: the maps
//                and the report text the page shows too
// Printed: the medians of each, and the medians of the per-round ratios
// of the page (from its change event) to the native programs, with the
// lowest and highest. With D88WEB_BASELINE set to the folder of another
// build of the page (web/build.sh OUT), that page, in a tab of its own, is
// given each file in the same rounds, shuffled with the rest, and its
// figures are printed beside.
//   node web/test/bench_page.mjs [ROUNDS]
//   D88WEB_BENCH_CUT_DIR=/var/tmp node web/test/bench_page.mjs [ROUNDS]   d88cut on a disk
//   D88WEB_BASELINE=../old/build-web node web/test/bench_page.mjs [ROUNDS]
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { buildPaths, chooseFile, launchBrowser, makeInputs, scratchDir } from './common.mjs';

const rounds = Number(process.argv[2] || 7);
const { web, exe } = buildPaths();
const inputs = scratchDir('d88web-bench-');
makeInputs(exe, inputs);
execFileSync(exe('make_bench_image'), ['64', path.join(inputs, 'bench64.d88')]);
const names = ['demo.d88', 'bench64.d88'];
const cutFolder = process.env.D88WEB_BENCH_CUT_DIR || (fs.existsSync('/dev/shm') ? '/dev/shm' : path.dirname(inputs));

function timed(program, args, cwd) {
  const started = process.hrtime.bigint();
  const run = spawnSync(program, args, { cwd, stdio: ['ignore', 'ignore', 'ignore'] });
  if (run.error || run.status !== 0) throw new Error(`${program} ${args.join(' ')}: ${run.error || run.status}`);
  return Number(process.hrtime.bigint() - started) / 1e6;
}

// The native programs on one file; milliseconds of each kind of work.
function native(file) {
  const folder = fs.mkdtempSync(path.join(cutFolder, 'd88web-bench-cut-'));
  const cut = timed(exe('d88cut'), [file], folder);
  fs.rmSync(folder, { recursive: true, force: true });
  const json = timed(exe('d88info'), ['--json', file], inputs);
  const svg = timed(exe('d88info'), ['--svg', file], inputs);
  const text = timed(exe('d88info'), ['--sums', file], inputs);
  return { cutJson: cut + json, same: cut + json + svg + text };
}

function shuffle(items) {
  const out = [...items];
  for (let i = out.length - 1; i > 0; --i) {
    const j = Math.floor(Math.random() * (i + 1));
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const spread = (values) => `${Math.min(...values).toFixed(2)}-${Math.max(...values).toFixed(2)}`;
const profile = scratchDir('d88web-profile-');
const browser = await launchBrowser(profile);
const baseline = process.env.D88WEB_BASELINE ? path.resolve(process.env.D88WEB_BASELINE) : null;
try {
  const pages = {};
  for (const [side, folder] of [['page', web], ['baseline', baseline]]) {
    if (folder === null) continue;
    pages[side] = await browser.newPage();
    await pages[side].goto(pathToFileURL(path.join(folder, 'index.html')).href, { waitUntil: 'load' });
    // Once each before measuring: the worker compiles the module at its first file.
    for (const name of names) await chooseFile(pages[side], path.join(inputs, name));
  }
  const figures = Object.fromEntries(names.map((name) => [name, { page: [], outside: [], baseline: [], cutJson: [], same: [] }]));
  const sides = Object.keys(pages).concat(['native']);
  for (let round = 0; round < rounds; ++round) {
    for (const [name, side] of shuffle(names.flatMap((n) => sides.map((s) => [n, s])))) {
      const file = path.join(inputs, name);
      if (side !== 'native') {
        const page = pages[side];
        // The tab in front, as a user's is: the browser holds back one behind.
        await page.bringToFront();
        const { state, elapsed } = await chooseFile(page, file);
        if (state !== 'done') throw new Error(`${name}: data-state ${state}`);
        figures[name][side].push(Number(await page.evaluate(() => document.body.dataset.elapsedMs)));
        if (side === 'page') figures[name].outside.push(elapsed);
      } else {
        const { cutJson, same } = native(file);
        figures[name].cutJson.push(cutJson);
        figures[name].same.push(same);
      }
    }
  }
  console.log(`${rounds} rounds, the order shuffled each round, d88cut in ${cutFolder}; milliseconds, medians`);
  for (const name of names) {
    const f = figures[name];
    const toCutJson = f.page.map((p, i) => p / f.cutJson[i]);
    const toSame = f.page.map((p, i) => p / f.same[i]);
    console.log(`${name}: page ${median(f.page)} (from outside ${median(f.outside)}); native cut+json ${median(f.cutJson).toFixed(1)}, ` +
                `same output ${median(f.same).toFixed(1)}; page / cut+json ${median(toCutJson).toFixed(2)} ` +
                `(${spread(toCutJson)}), page / same output ${median(toSame).toFixed(2)} (${spread(toSame)})`);
    if (baseline !== null) {
      const toBaseline = f.page.map((p, i) => p / f.baseline[i]);
      const baselineToCutJson = f.baseline.map((p, i) => p / f.cutJson[i]);
      console.log(`  baseline ${median(f.baseline)}; baseline / cut+json ${median(baselineToCutJson).toFixed(2)} ` +
                  `(${spread(baselineToCutJson)}), page / baseline ${median(toBaseline).toFixed(2)} (${spread(toBaseline)})`);
    }
  }
} finally {
  await browser.close();
  fs.rmSync(inputs, { recursive: true, force: true });
  fs.rmSync(profile, { recursive: true, force: true });
}
