// Where the page's time goes: Chromium's trace of the page choosing the
// demo set and a file of 64 system disks (bench/make_bench_image), some
// rounds each, each from the other file's page, read back as the medians of
//   page      from the change event to data-state="done", as the page
//             measures it
//   thread    the page's thread's busy time in that span, and of it the
//             maps made nodes (HTML parsing) and the drawing of the page
//             (style, layout, paint); the rest is its script: the pieces,
//             the messages of the workers and the download URLs
//   jobs      each job's worker (cut, examine, maps, convert): its one long
//             task, from the file read and the instance made to its last
//             answer, from the change event
// Which worker runs which job comes from one run under the sampling
// profiler, which slows the page too much to be timed itself; tracing
// slows it some too. bench_page.mjs says how long the page takes, this
// where the time goes.
//   node web/test/profile_page.mjs [ROUNDS]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { buildPaths, chooseFile, launchBrowser, makeInputs, scratchDir } from './common.mjs';

const rounds = Number(process.argv[2] || 5);
const { web, exe } = buildPaths();
const inputs = scratchDir('d88web-profile-in-');
makeInputs(exe, inputs);
execFileSync(exe('make_bench_image'), ['64', path.join(inputs, 'bench64.d88')]);
const names = ['demo.d88', 'bench64.d88'];
const JOBS = ['cut', 'examine', 'maps', 'convert'];
const traceFile = path.join(inputs, 'trace.json');

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function readEvents() {
  const events = JSON.parse(fs.readFileSync(traceFile, 'utf8')).traceEvents;
  const threads = new Map();
  for (const e of events) {
    if (e.ph === 'M' && e.name === 'thread_name') threads.set(e.pid + ':' + e.tid, e.args.name);
  }
  return { events, thread: (e) => threads.get(e.pid + ':' + e.tid) };
}

// Which worker thread runs which job: the thread whose samples (of a run
// under the sampling profiler) hold the job's own function.
function jobThreads() {
  const { events } = readEvents();
  const profiles = new Map();
  for (const e of events) {
    if (e.name === 'Profile') profiles.set(e.id, { key: e.pid + ':' + e.tid, names: new Set() });
    if (e.name === 'ProfileChunk' && profiles.has(e.id)) {
      for (const node of e.args.data.cpuProfile?.nodes || []) profiles.get(e.id).names.add(node.callFrame.functionName);
    }
  }
  const jobs = new Map();
  for (const { key, names } of profiles.values()) {
    const job = JOBS.find((name) => names.has(name));
    if (job) jobs.set(key, job);
  }
  return jobs;
}

// The figures of one traced run, in milliseconds from the change event:
// the page's thread, and each job's one long task (from its file read and
// its instance made to its last answer).
function readTrace(elapsed, jobs) {
  const { events, thread } = readEvents();
  const timed = events.filter((e) => e.ph === 'X' && e.dur);
  const change = timed.find((e) => thread(e) === 'CrRendererMain' && e.name === 'EventDispatch' &&
    e.args?.data?.type === 'change');
  if (!change) throw new Error('no change event in the trace');
  const from = change.ts;
  const to = from + elapsed * 1000;
  const main = timed.filter((e) => e.pid === change.pid && e.tid === change.tid && e.ts >= from && e.ts < to);
  const total = (name) => main.filter((e) => e.name === name).reduce((sum, e) => sum + e.dur, 0) / 1000;
  const figures = {
    busy: total('RunTask'),
    parsing: total('ParseHTML'),
    drawing: total('WebFrameWidgetImpl::UpdateLifecycle'),
  };
  for (const [key, job] of jobs) {
    const tasks = timed.filter((e) => e.pid + ':' + e.tid === key && e.name === 'RunTask' &&
      e.ts >= from && e.ts < to);
    const longest = tasks.reduce((a, e) => (a === null || e.dur > a.dur ? e : a), null);
    if (longest) {
      figures[job + ' began'] = (longest.ts - from) / 1000;
      figures[job + ' ended'] = (longest.ts + longest.dur - from) / 1000;
    }
  }
  return figures;
}

const profileDir = scratchDir('d88web-profile-');
const browser = await launchBrowser(profileDir);
try {
  const page = await browser.newPage();
  await page.goto(pathToFileURL(path.join(web, 'index.html')).href, { waitUntil: 'load' });
  // Once each before measuring: each worker compiles the module at its first file.
  for (const name of names) await chooseFile(page, path.join(inputs, name));
  // The threads of the jobs, from one run under the sampling profiler
  // (which slows the page down too much to be timed itself).
  await page.tracing.start({ path: traceFile, categories: ['disabled-by-default-v8.cpu_profiler'] });
  await chooseFile(page, path.join(inputs, names[names.length - 1]));
  await page.tracing.stop();
  const jobs = jobThreads();
  for (const name of names) {
    const runs = [];
    for (let round = 0; round < rounds; ++round) {
      // From another file's page, as a user comes to it.
      await chooseFile(page, path.join(inputs, names.find((n) => n !== name)));
      await page.tracing.start({
        path: traceFile,
        categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'toplevel', 'blink'],
      });
      const { state } = await chooseFile(page, path.join(inputs, name));
      await page.tracing.stop();
      if (state !== 'done') throw new Error(`${name}: data-state ${state}`);
      const elapsed = Number(await page.evaluate(() => document.body.dataset.elapsedMs));
      runs.push({ page: elapsed, ...readTrace(elapsed, jobs) });
    }
    const m = (key) => median(runs.map((r) => r[key] ?? NaN)).toFixed(1);
    console.log(`${name}, ${rounds} rounds, milliseconds, medians: page ${m('page')}; its thread busy ${m('busy')}, ` +
                `of which the maps made nodes ${m('parsing')} and the drawing of the page ${m('drawing')}`);
    console.log('  the jobs, from the file read to the last answer: ' +
                JOBS.map((job) => `${job} ${m(job + ' began')}-${m(job + ' ended')}`).join(', '));
  }
} finally {
  await browser.close();
  fs.rmSync(inputs, { recursive: true, force: true });
  fs.rmSync(profileDir, { recursive: true, force: true });
}
