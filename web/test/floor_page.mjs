// The page's floor: what the browser itself costs for the work the page
// cannot leave out, on the demo set and a file of 64 system disks
// (bench/make_bench_image), each shown once by the page and then measured
// in it, some rounds each, medians in milliseconds:
//   read      the chosen File read into four workers at once, as the page's
//             four jobs read it (the first job can start no sooner)
//   one read  the File read once on the page's thread, and that copy then
//             handed to the four workers (three structured-clone copies and
//             the original transferred), for a page that read it once
//   maps      the maps' SVG texts, as the page holds them, made nodes of
//             the document by the HTML parser, as the page does, one a map
//             (and their count of elements); beside it, all in one parse,
//             the parsed maps cloned, and the maps parsed as XML
//             (DOMParser) and imported
//   blobs     a Blob for each of d88cut's files (the cut's worker makes
//             them, each a round trip to the browser)
//   urls      a blob: URL for each of them, as the page's downloads need
//             (each a round trip to the browser, on the page's thread: a
//             URL made in a worker is not the page's to fetch from file://)
// The page's thread makes the maps nodes and the URLs, one after the other,
// once the file is read: with the read they bound how fast the page can be.
//   node web/test/floor_page.mjs [ROUNDS]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { buildPaths, chooseFile, launchBrowser, makeInputs, scratchDir } from './common.mjs';

const rounds = Number(process.argv[2] || 9);
const { web, exe } = buildPaths();
const inputs = scratchDir('d88web-floor-');
makeInputs(exe, inputs);
execFileSync(exe('make_bench_image'), ['64', path.join(inputs, 'bench64.d88')]);
const names = ['demo.d88', 'bench64.d88'];
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const profile = scratchDir('d88web-profile-');
const browser = await launchBrowser(profile);
try {
  const page = await browser.newPage();
  await page.goto(pathToFileURL(path.join(web, 'index.html')).href, { waitUntil: 'load' });
  for (const name of names) {
    const { state } = await chooseFile(page, path.join(inputs, name));
    if (state !== 'done') throw new Error(`${name}: data-state ${state}`);
    const figures = await page.evaluate(async (count) => {
      const file = document.getElementById('d88-file').files[0];
      const maps = Array.from(document.querySelectorAll('#images .map > svg')).map((svg) => svg.outerHTML);
      const downloads = await Promise.all(Array.from(document.querySelectorAll('#files a[download]'))
        .map(async (link) => new Uint8Array(await (await fetch(link.href)).arrayBuffer())));
      const source = 'onmessage = async (event) => {' +
        ' const bytes = event.data.file ? new Uint8Array(await event.data.file.arrayBuffer()) : event.data.bytes;' +
        ' postMessage(performance.timeOrigin + performance.now() + 0 * bytes.length); };';
      const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
      const workers = Array.from({ length: 4 }, () => new Worker(url));
      URL.revokeObjectURL(url);
      const now = () => performance.timeOrigin + performance.now();
      const ask = (worker, message, transfer) => new Promise((resolve) => {
        worker.onmessage = (event) => resolve(event.data);
        worker.postMessage(message, transfer || []);
      });
      await Promise.all(workers.map((w) => ask(w, { bytes: new Uint8Array(1) })));
      const runs = [];
      for (let round = 0; round < count; ++round) {
        let started = now();
        const read = Math.max(...(await Promise.all(workers.map((w) => ask(w, { file }))))) - started;
        started = now();
        const bytes = new Uint8Array(await file.arrayBuffer());
        const handed = await Promise.all(workers.map((w, i) => (i === 3 ? ask(w, { bytes }, [bytes.buffer]) : ask(w, { bytes }))));
        const oneRead = Math.max(...handed) - started;
        started = now();
        const nodes = maps.map((text) => {
          const holder = document.createElement('template');
          holder.innerHTML = text;
          return holder.content.firstElementChild;
        });
        const parsed = now() - started;
        started = now();
        const together = document.createElement('template');
        together.innerHTML = maps.join('');
        const parsedTogether = now() - started;
        started = now();
        for (const node of nodes) node.cloneNode(true);
        const cloned = now() - started;
        started = now();
        const xml = new DOMParser();
        for (const text of maps) document.importNode(xml.parseFromString(text, 'image/svg+xml').documentElement, true);
        const parsedXml = now() - started;
        started = now();
        const blobs = downloads.map((b) => new Blob([b], { type: 'application/octet-stream' }));
        const blobbed = now() - started;
        started = now();
        const urls = blobs.map((blob) => URL.createObjectURL(blob));
        const made = now() - started;
        for (const u of urls) URL.revokeObjectURL(u);
        runs.push({ read, oneRead, parsed, parsedTogether, cloned, parsedXml, blobbed, made });
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      for (const w of workers) w.terminate();
      return {
        runs,
        bytes: file.size,
        maps: maps.length,
        elements: document.querySelectorAll('#images .map > svg *').length + maps.length,
        files: downloads.length,
      };
    }, rounds);
    const m = (key) => median(figures.runs.map((r) => r[key])).toFixed(1);
    console.log(`${name} (${figures.bytes} bytes), ${rounds} rounds, milliseconds, medians: read ${m('read')}, ` +
                `one read ${m('oneRead')}; maps ${m('parsed')} (${figures.maps} maps, ${figures.elements} elements; ` +
                `in one parse ${m('parsedTogether')}, cloned ${m('cloned')}, by DOMParser ${m('parsedXml')}); ` +
                `blobs ${m('blobbed')} and urls ${m('made')} (${figures.files} files)`);
  }
} finally {
  await browser.close();
  fs.rmSync(inputs, { recursive: true, force: true });
  fs.rmSync(profile, { recursive: true, force: true });
}
