// The page in a real browser (headless Chromium): for the demo set, a
// damaged disk B and a file holding disk B twice, every download holds
// exactly the bytes native d88cut writes, in its order; the recognition
// lines, the console and the checksums are d88cut's and d88info's, and
// each sector map is the one `d88info --svg` draws for its image; a file
// that is no D88 image, and an empty one, end in data-state="error" with
// d88info's message; no request leaves for anything but the page's own
// files; nothing is logged as an error. Each download carries its verdict
// (whole, zeros from a track, sectors marked bad, not written), the zip
// holds d88info's report beside the files, and at a phone's width (360
// px) no element is wider than the screen and the maps' text is at least
// 11 px. On a file whose maps are heavy the page's thread takes no task
// longer than 200 ms, and Stop clicked with the page held between two
// pieces of its work (its test hold) ends it there, while the maps go in and
// while the conversions do. The page is loaded from disk
// (file://) and from a static server on 127.0.0.1. Screenshots of the
// page's sector maps and of `d88info --svg` are written and checked not
// blank.
//
// Run after the native build and web/build.sh:
//   node web/test/browser_test.mjs
// D88CUT_BUILD (default build/) and D88WEB_DIR (default build-web/) say
// where they are; D88WEB_SHOTS where the screenshots go (default
// build-web-test/).
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import CRC32 from 'crc-32';
import { unzipSync } from 'fflate';
import {
  buildPaths, chooseFile, launchBrowser, makeInputs, nativeCut, runNative, scratchDir, serveFolder,
} from './common.mjs';

const { root, web, exe } = buildPaths();
const shots = path.resolve(process.env.D88WEB_SHOTS || path.join(root, 'build-web-test'));
fs.mkdirSync(shots, { recursive: true });

const failures = [];
function check(condition, what) {
  if (!condition) {
    failures.push(what);
    console.log('FAIL ' + what);
  }
}
function checkEqual(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  check(a === e, `${what}: got ${a.slice(0, 300)}, expected ${e.slice(0, 300)}`);
}

const sjis = new TextDecoder('shift_jis');
const lines = (bytes) => {
  const all = sjis.decode(bytes).split('\n');
  if (all[all.length - 1] === '') all.pop();
  return all;
};
const sha1 = (bytes) => crypto.createHash('sha1').update(bytes).digest('hex');
const crc32 = (bytes) => (CRC32.buf(bytes) >>> 0).toString(16).padStart(8, '0');

// What the page shows and offers, read inside the page: every download's
// bytes fetched from its URL.
async function pageView(page) {
  return page.evaluate(async () => {
    const toBase64 = (buffer) => {
      let text = '';
      const bytes = new Uint8Array(buffer);
      for (let i = 0; i < bytes.length; i += 0x8000) {
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      }
      return btoa(text);
    };
    const downloads = [];
    for (const link of document.querySelectorAll('a[download]')) {
      const response = await fetch(link.href);
      downloads.push({
        name: link.getAttribute('download'),
        scheme: link.href.slice(0, link.href.indexOf(':')),
        bytes: toBase64(await response.arrayBuffer()),
        sums: link.parentElement.querySelector('.sum')?.textContent ?? '',
        verdict: link.parentElement.querySelector('.verdict')?.textContent ?? '',
      });
    }
    // Every item of the list, with a download or without (not written).
    const listed = Array.from(document.querySelectorAll('#files > li'), (item) => ({
      name: item.dataset.file,
      link: item.querySelector('a[download]') !== null,
      verdict: item.querySelector('.verdict')?.textContent ?? '',
      disk: item.dataset.disk,
      heading: item.querySelector('h4.disk')?.textContent,
    }));
    return {
      state: document.body.dataset.state,
      message: document.getElementById('message').textContent,
      recognition: Array.from(document.querySelectorAll('.recognition'), (e) => e.textContent),
      headings: Array.from(document.querySelectorAll('#images .image > h3'), (e) => e.textContent),
      maps: document.querySelectorAll('#images .map > svg').length,
      console: Array.from(document.querySelectorAll('#console > div'), (e) => ({ cls: e.className, text: e.textContent })),
      tables: Array.from(document.querySelectorAll('table.files'), (t) =>
        Array.from(t.tBodies[0].rows, (r) => Array.from(r.cells, (c) => c.textContent))),
      downloads,
      listed,
      zipVerdict: document.querySelector('p.verdict.zip')?.textContent ?? '',
    };
  });
}

// What a download button of the page gives (the zip, a conversion, the new
// image): the `index`th button that `selector` finds is clicked, and the
// blob and the name of the link the page then clicks are caught; null when
// there is no such button or it gives nothing within 60 s.
async function clickDownload(page, selector, index = 0) {
  const got = await page.evaluate(async (selector, index) => {
    const button = document.querySelectorAll(selector)[index];
    if (!button) return null;
    const made = [];
    const original = URL.createObjectURL;
    const click = HTMLAnchorElement.prototype.click;
    let clicked = null;
    const saved = new Promise((resolve) => { clicked = resolve; });
    URL.createObjectURL = (blob) => { made.push(blob); return original.call(URL, blob); };
    HTMLAnchorElement.prototype.click = function () { clicked(this.download); };
    let name;
    try {
      button.click();
      name = await Promise.race([saved, new Promise((resolve) => setTimeout(() => resolve(null), 60000))]);
    } finally {
      URL.createObjectURL = original;
      HTMLAnchorElement.prototype.click = click;
    }
    if (name === null || made.length === 0) return null;
    const bytes = new Uint8Array(await made[made.length - 1].arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return { name, bytes: btoa(text) };
  }, selector, index);
  return got && { name: got.name, bytes: Buffer.from(got.bytes, 'base64') };
}

// The zip the page offers.
const pageZip = (page) => clickDownload(page, '#download-zip');

// A screenshot that shows something: several colours, and not almost all
// white (a share of white pixels up to `white`: a list of text on the
// page's background is mostly that). Decoded in a blank page of the same
// browser.
async function checkNotBlank(browser, file, what, white = 0.9) {
  const page = await browser.newPage();
  const data = 'data:image/png;base64,' + fs.readFileSync(file).toString('base64');
  const stats = await page.evaluate(async (url) => {
    const image = new Image();
    image.src = url;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(0, 0, image.width, image.height).data;
    const colours = new Set();
    let white = 0;
    for (let i = 0; i < pixels.length; i += 4) {
      colours.add((pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2]);
      if (pixels[i] > 240 && pixels[i + 1] > 240 && pixels[i + 2] > 240) white++;
    }
    return { width: image.width, height: image.height, colours: colours.size, white: white / (pixels.length / 4) };
  }, data);
  await page.close();
  check(stats.colours >= 8 && stats.white < white, `${what} is blank: ${JSON.stringify(stats)}`);
  return stats;
}

// What the page must say of each file of the layouts, by input: the files
// d88cut leaves (a link each) and those it writes no file for.
const damagedB = {
  TEMBRA1: ['TEMBRA1', true, 'sectors marked bad: deleted-data mark 0x10 at track 2 (C1 H0 R5), status 0xB0, data CRC error at track 3 (C1 H1 R9)'],
  TEMBRA3: ['TEMBRA3', true, '16000 zero bytes from track 12'],
  TEMBRA2: ['TEMBRA2', false, 'not written: track absent at track 16 (C8 H0 R3)'],
};
const systemFiles = ['PROG', 'PROG2', 'PSGDRV', 'OPMDRV', 'OP', 'NORMAL1', 'NORMAL2', 'FENU1', 'FENU2', 'FENU3']
  .map((name) => [name, true, 'whole']);
const verdicts = {
  'demo.d88': null, // every file whole
  'twice-b.d88': null, // the second, whole disk B's copies are the ones left
  'damaged-b.d88': [damagedB.TEMBRA1, damagedB.TEMBRA3, damagedB.TEMBRA2],
  // TEMBRA2 of the whole disk B stays where it was cut; the damaged disk
  // B's TEMBRA1 and TEMBRA3 are cut last.
  'b-a-b.d88': [['TEMBRA2', true, 'whole'], ...systemFiles, damagedB.TEMBRA1, damagedB.TEMBRA3],
  // A file not written stands with the files of its disk, not after the
  // next disk's.
  'damaged-b-a.d88': [damagedB.TEMBRA1, damagedB.TEMBRA3, damagedB.TEMBRA2, ...systemFiles],
  'b-damaged-b.d88': [['TEMBRA2', true, 'whole'], damagedB.TEMBRA1, damagedB.TEMBRA3],
};

// How the list of files is grouped, by input: each run of one disk's files
// under its heading (the disk, the images its files were cut from, counted
// from 1, and how many there are), with the number of files in it.
const groups = {
  'demo.d88': [['disk A (system disk), image 1: 10 files', 10], ['disk B, image 2: 3 files', 3],
    ['disk C, image 3: 15 files', 15]],
  'damaged-b.d88': [['disk B, image 1: 3 files, 1 not written', 3]],
  'twice-b.d88': [['disk B, image 2: 3 files', 3]],
  'system-a.2d': [['disk A (system disk), image 1: 10 files', 10]],
  // A dump known by its bytes under another name, and one cut short
  // after every file of its disk.
  'system-a.img': [['disk A (system disk), image 1: 10 files', 10]],
  'short-b.2d': [['disk B, image 1: 3 files', 3]],
  'b-a-b.d88': [['disk B, image 1: 1 file', 1], ['disk A (system disk), image 2: 10 files', 10],
    ['disk B, image 3: 2 files', 2]],
  'damaged-b-a.d88': [['disk B, image 1: 3 files, 1 not written', 3], ['disk A (system disk), image 2: 10 files', 10]],
  // One disk's files from two images side by side: one group.
  'b-damaged-b.d88': [['disk B, images 1-2: 3 files', 3]],
  // 64 system disks: the last one's files are the ones left.
  'sixty-four.d88': [['disk A (system disk), image 64: 10 files', 10]],
};

// The list's groups as the page shows them: a heading in an item starts a
// group, which runs to the next; each with the disks of its items.
function listedGroups(listed) {
  const found = [];
  for (const item of listed) {
    if (item.heading !== undefined || found.length === 0) found.push({ heading: item.heading, items: [] });
    found[found.length - 1].items.push(item);
  }
  return found;
}

// The disk (disk_a, disk_b, disk_c) of each file d88cut leaves, from its
// own output: the recognition line ("Disk A (...) ...") before the last
// line that cut the file.
function nativeDisks(outLines) {
  const disks = new Map();
  let disk;
  for (const line of outLines) {
    if (line.startsWith('cutting ... ')) {
      disks.set(line.slice('cutting ... '.length), disk);
    } else {
      const recognised = /^Disk ([ABC]) /.exec(line);
      disk = recognised ? 'disk_' + recognised[1].toLowerCase() : undefined;
    }
  }
  return disks;
}

// The image numbers a heading says it is found again as ("(again as
// images 3-5, 9)"), as JSON indexes.
function againAs(heading) {
  const said = /\(again as images? ([\d, -]+)\)/.exec(heading);
  if (!said) return [];
  return said[1].split(', ').flatMap((part) => {
    const [first, last] = part.split('-').map(Number);
    return Array.from({ length: (last ?? first) - first + 1 }, (_, k) => first + k - 1);
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The images whose map in the page is not the panel native `d88info --svg`
// draws for them (its nested <svg>, which stands where the page's does not:
// the same drawing, placed), both as this browser parses them; and how many
// maps there are of each.
async function otherMaps(page, file, inputs) {
  const svg = runNative(exe('d88info'), ['--svg', file], inputs).out.toString('utf8');
  return page.evaluate((svg) => {
    const holder = document.createElement('template');
    holder.innerHTML = svg;
    const root = holder.content.querySelector('svg');
    const panels = root ? Array.from(root.children).filter((e) => e.localName === 'svg') : [];
    const maps = Array.from(document.querySelectorAll('#images .map > svg'));
    const size = (e) => ['width', 'height', 'viewBox'].map((a) => e.getAttribute(a)).join(' ');
    const other = maps.map((map, i) => i).filter((i) => !panels[i] ||
      maps[i].innerHTML !== panels[i].innerHTML || size(maps[i]) !== size(panels[i]));
    return { other, maps: maps.length, panels: panels.length };
  }, svg);
}

// The smallest text of the sector maps and the legend as drawn, in CSS px:
// its font size times the scale the page draws its picture at.
function smallestMapText(page) {
  return page.evaluate(() => {
    let smallest = Infinity;
    for (const text of document.querySelectorAll('#images .map svg text, #legend svg text')) {
      const svg = text.ownerSVGElement;
      const scale = svg.getBoundingClientRect().width / svg.viewBox.baseVal.width;
      smallest = Math.min(smallest, parseFloat(getComputedStyle(text).fontSize) * scale);
    }
    return smallest;
  });
}

async function main() {
  const inputs = scratchDir('d88web-inputs-');
  const profile = scratchDir('d88web-profile-');
  makeInputs(exe, inputs);
  execFileSync(exe('make_bench_image'), ['64', path.join(inputs, 'sixty-four.d88')]);
  const browser = await launchBrowser(profile);
  let pageUrl;
  try {
    pageUrl = pathToFileURL(path.join(web, 'index.html')).href;
    const pageFolderUrl = pathToFileURL(web).href + '/';
    await runPage(browser, pageUrl, pageFolderUrl, inputs, true);
    const { server, base } = await serveFolder(web);
    try {
      await runPage(browser, base + 'index.html', base, inputs, false);
    } finally {
      server.close();
    }
    await conversions(browser, pageUrl, inputs);
    await mergeCopies(browser, pageUrl, inputs);
    await putBack(browser, pageUrl, inputs);
    await standaloneSvg(browser, inputs);
    await heavyMaps(browser, pageUrl, inputs);
    await screens(browser, pageUrl, inputs);
  } finally {
    await browser.close();
    fs.rmSync(inputs, { recursive: true, force: true });
    fs.rmSync(profile, { recursive: true, force: true });
  }
  if (failures.length > 0) {
    console.log(`browser test: ${failures.length} failure(s)`);
    process.exit(1);
  }
  console.log('browser test: passed');
}

async function runPage(browser, pageUrl, pageFolderUrl, inputs, withShots) {
  const where = pageUrl.startsWith('file:') ? 'file://' : 'http';
  const page = await browser.newPage();
  const requests = [];
  const errors = [];
  page.on('request', (request) => requests.push(request.url()));
  page.on('console', (entry) => {
    if (entry.type() === 'error' || entry.type() === 'warn' || entry.type() === 'warning') {
      errors.push(entry.type() + ': ' + entry.text());
    }
  });
  page.on('pageerror', (error) => errors.push('page error: ' + error.message));
  await page.goto(pageUrl, { waitUntil: 'load' });

  // sixty-four.d88: 64 system disks (22 MB, bench/make_bench_image's),
  // whose maps and checksums are most of the page's work.
  const good = where === 'http' ? ['demo.d88']
    : ['demo.d88', 'damaged-b.d88', 'twice-b.d88', 'system-a.2d', 'system-a.img', 'short-b.2d', 'b-a-b.d88',
      'damaged-b-a.d88', 'b-damaged-b.d88', 'sixty-four.d88'];
  for (const name of good) {
    const file = path.join(inputs, name);
    const native = nativeCut(exe('d88cut'), file);
    const info = JSON.parse(runNative(exe('d88info'), ['--json', file], inputs).out.toString('utf8')).files[0];
    const { state } = await chooseFile(page, file);
    checkEqual(state, 'done', `${where} ${name}: data-state`);
    const view = await pageView(page);

    // Every download: d88cut's name, order and bytes.
    checkEqual(view.downloads.map((d) => d.name), native.files.map((f) => f.name), `${where} ${name}: download names in order`);
    for (const [i, file] of native.files.entries()) {
      const got = view.downloads[i];
      if (!got) break;
      check(got.scheme === 'blob' || got.scheme === 'data', `${where} ${name}: ${got.name} is a ${got.scheme} URL`);
      const bytes = Buffer.from(got.bytes, 'base64');
      check(bytes.equals(file.bytes), `${where} ${name}: ${file.name} holds other bytes than d88cut's (${bytes.length} vs ${file.bytes.length})`);
      check(got.sums.includes(`CRC-32 ${crc32(file.bytes)}, SHA-1 ${sha1(file.bytes)}`),
        `${where} ${name}: ${file.name} checksums: ${got.sums}`);
    }
    // Each file's verdict, beside its download and in the list; a file
    // not written is listed without a link.
    const expected = verdicts[name] || native.files.map((f) => [f.name, true, 'whole']);
    checkEqual(view.listed.map((l) => [l.name, l.link, l.verdict]), expected, `${where} ${name}: listed files and verdicts`);
    checkEqual(view.downloads.map((d) => d.verdict), expected.filter((e) => e[1]).map((e) => e[2]),
      `${where} ${name}: verdicts beside the downloads`);
    const unsound = expected.filter((e) => e[2] !== 'whole');
    for (const [file, , verdict] of unsound) {
      check(view.zipVerdict.includes(`${file} (${verdict})`), `${where} ${name}: the zip's note names ${file}: ${view.zipVerdict}`);
    }
    check(unsound.length > 0 || view.zipVerdict.startsWith('Every file in it is whole'), `${where} ${name}: zip note ${view.zipVerdict}`);
    // The list grouped by disk: each group's heading and size; each file in
    // the group of the disk d88cut cut its copy from; a new group only where
    // the disk changes.
    const shownGroups = listedGroups(view.listed);
    checkEqual(shownGroups.map((g) => [g.heading, g.items.length]), groups[name], `${where} ${name}: groups of files`);
    const disks = nativeDisks(lines(native.out));
    for (const group of shownGroups) {
      const disk = group.items[0].disk;
      check(group.items.every((i) => i.disk === disk), `${where} ${name}: the group "${group.heading}" holds files of other disks`);
      for (const item of group.items.filter((i) => i.link)) {
        checkEqual(item.disk, disks.get(item.name), `${where} ${name}: the disk of ${item.name}`);
      }
    }
    check(shownGroups.every((g, i) => i === 0 || g.items[0].disk !== shownGroups[i - 1].items[0].disk),
      `${where} ${name}: two groups of one disk side by side`);
    // The zip holds the same files and d88info's report, as d88info --sums
    // writes it for the file's name.
    const zip = await pageZip(page);
    check(zip !== null, `${where} ${name}: no zip offered`);
    if (zip) {
      const entries = unzipSync(new Uint8Array(zip.bytes));
      checkEqual(Object.keys(entries).sort(), native.files.map((f) => f.name).concat(['d88info-report.txt']).sort(),
        `${where} ${name}: zip entries`);
      for (const file of native.files) {
        check(entries[file.name] && Buffer.from(entries[file.name]).equals(file.bytes), `${where} ${name}: zip's ${file.name}`);
      }
      const report = runNative(exe('d88info'), ['--sums', name], inputs).out;
      check(entries['d88info-report.txt'] && Buffer.from(entries['d88info-report.txt']).equals(report),
        `${where} ${name}: the zip's report is not d88info's`);
      checkEqual(zip.name, name.replace(/\.[^.]*$/, '') + '-files.zip', `${where} ${name}: zip name`);
    }
    // Recognition: one element an image; for the recognised ones d88cut's
    // own line, decoded from Shift-JIS.
    const outLines = lines(native.out);
    const recognised = outLines.filter((l) => !l.startsWith('cutting ... '));
    checkEqual(view.recognition.length, info.images.length, `${where} ${name}: recognition elements`);
    checkEqual(view.recognition.filter((_, i) => info.images[i].recognised), recognised, `${where} ${name}: recognition lines`);
    checkEqual(view.maps, info.images.length, `${where} ${name}: inline sector maps`);
    const maps = await otherMaps(page, file, inputs);
    checkEqual([maps.maps, maps.other], [maps.panels, []], `${where} ${name}: maps that are not d88info --svg's`);
    // Disk names decoded as d88info decodes them natively (Shift-JIS).
    checkEqual(view.headings.map((h) => h.slice(h.indexOf('"') + 1, h.lastIndexOf('"'))),
      info.images.map((i) => i.name.text), `${where} ${name}: disk names`);
    // Images counted from 1: image 1 is the file's first.
    checkEqual(view.headings.map((h) => h.slice(0, h.indexOf(':'))), info.images.map((i) => 'image ' + (i.index + 1)),
      `${where} ${name}: image numbers`);
    // The console: d88cut's standard output and standard error, in order.
    checkEqual(view.console.filter((l) => l.cls === 'stdout').map((l) => l.text), outLines, `${where} ${name}: console`);
    checkEqual(view.console.filter((l) => l.cls === 'stderr').map((l) => l.text), lines(native.err), `${where} ${name}: standard error`);
    // The tables: d88info's entries, one row each.
    const entries = info.images.filter((i) => i.entries && i.entries.length > 0).map((i) => i.entries);
    checkEqual(view.tables.map((t) => t.map((r) => [r[0], r[3]])), entries.map((t) => t.map((e) => [e.name, String(e.size)])),
      `${where} ${name}: file tables`);
    // What d88cut gets, in the words of d88info's own table.
    const textLines = runNative(exe('d88info'), [file], inputs).out.toString('utf8').split('\n');
    for (const row of view.tables.flat()) {
      const said = textLines.find((l) => l.startsWith('  ' + row[0] + ' ') && l.endsWith('  ' + row[4]));
      check(said !== undefined, `${where} ${name}: ${row[0]} gets "${row[4]}", which d88info's table does not say`);
    }
    // Where d88info gives checksums, the page's (from its own libraries)
    // are the same.
    let compared = 0;
    for (const [t, table] of entries.entries()) {
      for (const [r, entry] of table.entries()) {
        const row = view.tables[t] && view.tables[t][r];
        if (row && entry.crc32 !== undefined) {
          checkEqual([row[5], row[6]], [entry.crc32 || '\u2014', entry.sha1 || '\u2014'], `${where} ${name}: checksums of ${entry.name}`);
          compared += entry.crc32 ? 1 : 0;
        }
      }
    }
    const given = entries.flat().filter((e) => e.crc32).length;
    checkEqual(compared, given, `${where} ${name}: checksums compared`);

    const smallest = await smallestMapText(page);
    check(smallest >= 11, `${where} ${name}: map text of ${smallest} px`);

    if (withShots && (name === 'demo.d88' || name === 'damaged-b.d88')) {
      const shot = path.join(shots, `page-${name.replace(/\.d88$/, '')}.png`);
      // Every section drawn: the page draws those off screen once idle.
      await page.waitForFunction(() => document.querySelector('#images > .image:not(.drawn)') === null,
        { timeout: 30000 });
      const map = await page.$('#images');
      await map.screenshot({ path: shot });
      await checkNotBlank(browser, shot, shot);
    }
  }

  // Files that hold no image: d88info's message, no download.
  const bad = [['not-d88.txt', 'not-d88.txt: no D88 image (43 bytes)'], ['empty.d88', 'empty.d88: no D88 image (0 bytes)']];
  for (const [name, said] of bad) {
    const file = path.join(inputs, name);
    const native = nativeCut(exe('d88cut'), file);
    checkEqual([native.status, native.out.length, native.written.length], [0, 0, 0], `native d88cut on ${name}`);
    const { state } = await chooseFile(page, file);
    checkEqual(state, 'error', `${where} ${name}: data-state`);
    const view = await pageView(page);
    checkEqual(view.message, said, `${where} ${name}: message`);
    checkEqual(view.downloads.length, 0, `${where} ${name}: downloads`);
  }

  // Every damaged or hand-edited image of the hostile-input tests: the
  // page ends in a state, and its downloads are d88cut's, name by name.
  if (where === 'file://') {
    const hostile = fs.readdirSync(path.join(inputs, 'hostile')).sort();
    check(hostile.length > 10, `only ${hostile.length} hostile images`);
    for (const name of hostile) {
      const file = path.join(inputs, 'hostile', name);
      const native = nativeCut(exe('d88cut'), file);
      const { state } = await chooseFile(page, file);
      const view = await pageView(page);
      if (native.out.length === 0 && native.files.length === 0 && state === 'error') {
        check(view.message.endsWith('no D88 image (' + fs.statSync(file).size + ' bytes)'), `hostile ${name}: ${view.message}`);
        continue;
      }
      checkEqual(state, 'done', `hostile ${name}: data-state (${view.message})`);
      checkEqual(view.downloads.map((d) => d.name), native.files.map((f) => f.name), `hostile ${name}: download names`);
      for (const [i, f] of native.files.entries()) {
        const got = view.downloads[i];
        check(got && Buffer.from(got.bytes, 'base64').equals(f.bytes), `hostile ${name}: ${f.name} bytes`);
      }
      checkEqual(view.console.filter((l) => l.cls === 'stdout').map((l) => l.text), lines(native.out), `hostile ${name}: console`);
      // One section an image as d88info shows them (a header found again
      // is one image), each with its recognition element and its map.
      const report = JSON.parse(runNative(exe('d88info'), ['--json', file], inputs).out.toString('utf8')).files[0];
      checkEqual([view.recognition.length, view.maps], [report.images.length, report.images.length], `hostile ${name}: images`);
      const maps = await otherMaps(page, file, inputs);
      checkEqual([maps.maps, maps.other], [maps.panels, []], `hostile ${name}: maps that are not d88info --svg's`);
      const repeats = report.images.filter((i) => i.repeats && i.repeats.length > 0).length;
      checkEqual(view.headings.filter((h) => h.includes(' (again as image')).length, repeats, `hostile ${name}: images found again`);
      checkEqual(view.headings.map((h) => [/^image (\d+)/.exec(h)?.[1], againAs(h)]),
        report.images.map((i) => [String(i.index + 1), i.repeats || []]), `hostile ${name}: images counted from 1`);
      // The checksums of every table: the page hashes the files as its
      // examination finds them and gives the figures back in that order.
      const sums = report.images.filter((i) => i.entries && i.entries.length > 0)
        .map((i) => i.entries.map((e) => [e.name, e.crc32 || '\u2014', e.sha1 || '\u2014']));
      checkEqual(view.tables.map((t) => t.map((r) => [r[0], r[5], r[6]])), sums, `hostile ${name}: checksums`);
    }
  }

  // The slowest file we know of (minutes natively too): the page stays
  // responsive while its worker walks, and Stop ends the run.
  if (where === 'file://') {
    const slow = path.join(inputs, 'slow.d88');
    await page.evaluate(() => { document.getElementById('d88-file').value = ''; });
    await (await page.$('#d88-file')).uploadFile(slow);
    await page.waitForFunction(() => !document.getElementById('stop').hidden, { timeout: 30000 });
    const before = Date.now();
    const state = await page.evaluate(() => document.body.dataset.state);
    check(Date.now() - before < 2000, `${where} slow.d88: the page did not answer while cutting`);
    checkEqual(state, 'working', `${where} slow.d88: data-state while cutting`);
    await page.click('#stop');
    await page.waitForFunction(() => document.body.dataset.state !== 'working', { timeout: 30000 });
    const view = await pageView(page);
    checkEqual([view.state, view.message, view.downloads.length, view.maps], ['error', 'Stopped: nothing was cut.', 0, 0],
      `${where} slow.d88: stopped`);
    await sleep(500);
    const later = await pageView(page);
    checkEqual([later.state, later.message, later.downloads.length, later.maps], ['error', 'Stopped: nothing was cut.', 0, 0],
      `${where} slow.d88: something changed after Stop`);
  }

  // Only the page's own files were asked for (downloads read back are
  // blob: URLs of the page itself).
  for (const url of requests) {
    check(url.startsWith(pageFolderUrl) || url.startsWith('blob:') || url.startsWith('data:'), `${where}: request for ${url}`);
  }
  check(requests.length > 0, `${where}: no request seen at all`);
  checkEqual(errors, [], `${where}: console errors`);

  // The page's policy itself refuses any other request: a fetch of
  // another address from inside the page is blocked before it is sent.
  const blocked = await page.evaluate(async () => {
    let violated = false;
    document.addEventListener('securitypolicyviolation', () => { violated = true; });
    try {
      await fetch('http://127.0.0.1:9/');
      return 'sent';
    } catch {
      await new Promise((resolve) => setTimeout(resolve, 100));
      return violated ? 'blocked' : 'failed without the policy';
    }
  });
  checkEqual(blocked, 'blocked', `${where}: a request elsewhere`);
  await page.close();
}

// The file whose maps are the heaviest that 0.8 MB makes: from the choice
// to data-state="done" no task of the page's thread takes more than 200 ms.
// Chosen again, with the page held between two pieces of its work (its
// test hold, window.d88PageTest), Stop clicked there ends the work: while
// the maps go in, no image is added once the click is handled; while the
// conversions go in, none is filled.
async function heavyMaps(browser, pageUrl, inputs) {
  const page = await browser.newPage();
  await installHold(page);
  await page.goto(pageUrl, { waitUntil: 'load' });
  await page.evaluate(() => {
    window.longTasks = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.longTasks.push(Math.round(entry.duration));
    }).observe({ type: 'longtask' });
  });
  const file = path.join(inputs, 'heavy-map.d88');
  const report = JSON.parse(runNative(exe('d88info'), ['--json', file], inputs).out.toString('utf8')).files[0];
  const { state } = await chooseFile(page, file, 180000);
  checkEqual(state, 'done', 'heavy-map.d88: data-state');
  const done = await page.evaluate(() => ({
    tasks: window.longTasks,
    maps: document.querySelectorAll('#images .map > svg').length,
  }));
  checkEqual(done.maps, report.images.length, 'heavy-map.d88: inline sector maps');
  check(done.maps >= 64, `heavy-map.d88: only ${done.maps} images`);
  check(Math.max(0, ...done.tasks) <= 200, `heavy-map.d88: tasks of ${done.tasks.join(', ')} ms on the page's thread`);

  // Images are counted from 1 in what the page says: the fourth is image 4.
  const showing = await stopHeld(page, file, 'showing', 3);
  checkEqual([showing.state, showing.shown], ['error', 3], 'heavy-map.d88: stopped after 3 images shown');
  checkEqual(showing.message, `Stopped: the tables and sector maps of images 4-${report.images.length} are not shown.`,
    'heavy-map.d88: stopped while showing');
  const converting = await stopHeld(page, file, 'converting', 3);
  checkEqual([converting.state, converting.shown, converting.converted], ['error', report.images.length, 3],
    'heavy-map.d88: stopped after 3 images converted');
  checkEqual(converting.message, 'Stopped: the images are not offered in the other format.',
    'heavy-map.d88: stopped while converting');
  await page.close();
}

// The page's test hold, in every document `page` loads: armed with a stage
// and a count of pieces (window.d88Hold.at), the page waits there, before
// that piece, until the test lets it go (window.d88Hold.release).
function installHold(page) {
  return page.evaluateOnNewDocument(() => {
    const hold = { at: null, reached: false, release: null };
    window.d88Hold = hold;
    window.d88PageTest = (stage, done) => {
      if (hold.at === null || hold.at.stage !== stage || hold.at.done !== done) return undefined;
      hold.at = null;
      hold.reached = true;
      return new Promise((resolve) => { hold.release = resolve; });
    };
  });
}

// Chooses `file` with the page held before piece `done` of `stage`, clicks
// Stop as a user does, and lets the page go once the click is handled; what
// the page shows then, which must be what it still shows a while after.
async function stopHeld(page, file, stage, done) {
  const what = `${path.basename(file)}: Stop before piece ${done} of ${stage}`;
  await page.evaluate((at) => {
    window.d88Hold.at = at;
    window.d88Hold.reached = false;
    document.body.dataset.state = 'waiting';
    document.getElementById('d88-file').value = '';
  }, { stage, done });
  await (await page.$('#d88-file')).uploadFile(file);
  await page.waitForFunction(() => window.d88Hold.reached, { timeout: 180000 });
  const offered = await page.evaluate(() => !document.getElementById('stop').hidden);
  check(offered, `${what}: no Stop`);
  if (offered) await page.click('#stop');
  await page.waitForFunction(() => document.body.dataset.state !== 'working', { timeout: 30000 });
  const view = () => page.evaluate(() => ({
    state: document.body.dataset.state,
    message: document.getElementById('message').textContent,
    shown: document.querySelectorAll('#images > .image').length,
    converted: document.querySelectorAll('#images > .image > .conversion[data-state]').length,
    stop: document.getElementById('stop').hidden,
  }));
  const first = await view();
  check(first.stop, `${what}: Stop still offered`);
  // The page goes on from where it was held: a piece after it would show now.
  await page.evaluate(() => window.d88Hold.release());
  await sleep(500);
  checkEqual(await view(), first, `${what}: something changed after Stop`);
  return first;
}

// The page at a phone's width (360 px) and a desktop's (1,280 px), and at
// widths between, with a file of long name picked for a row: nothing is
// wider than the screen (no sideways scrolling), no checksum is broken over
// two lines (one box of one line each), the maps' text stays 11 px; at
// 1,280 px the list's columns line up. Screenshots of the list at 360 and
// 1,280 px, and of the whole page on the damaged disk B at 360 px.
async function screens(browser, pageUrl, inputs) {
  const edited = scratchDir('d88web-long-name-');
  const longName = path.join(edited, 'PROG-edited-on-a-machine-whose-editor-keeps-every-version-of-it.bin');
  fs.writeFileSync(longName, Buffer.alloc(100));
  for (const width of [360, 640, 800, 1024, 1280]) {
    const page = await browser.newPage();
    await page.setViewport({ width, height: 740 });
    await page.goto(pageUrl, { waitUntil: 'load' });
    for (const name of ['demo.d88', 'b-a-b.d88', 'damaged-b.d88']) {
      const what = `${width} px ${name}`;
      const { state } = await chooseFile(page, path.join(inputs, name));
      checkEqual(state, 'done', `${what}: data-state`);
      const first = await page.$('#files > li input.replace-file');
      await first.uploadFile(longName);
      await page.waitForFunction(() => ['ready', 'refused'].includes(document.getElementById('new-image').dataset.state),
        { timeout: 60000 });
      await page.waitForFunction(() => document.querySelector('#images > .image:not(.drawn)') === null, { timeout: 30000 });
      const layout = await page.evaluate(() => {
        const where = (e, r) => `${e.tagName.toLowerCase()}.${e.getAttribute('class') || ''} ${Math.round(r.left)}..${Math.round(r.right)}`;
        const lefts = (selector) => Array.from(document.querySelectorAll(selector), (e) => Math.round(e.getBoundingClientRect().left));
        return {
          width: window.innerWidth,
          scrollWidth: document.documentElement.scrollWidth,
          wider: Array.from(document.querySelectorAll('body *'), (e) => [e, e.getBoundingClientRect()])
            .filter(([, r]) => r.width > 0 && (r.left < -0.5 || r.right > window.innerWidth + 0.5))
            .map(([e, r]) => where(e, r)),
          // Each checksum of the list (a <code> holding its digits alone)
          // and of the images' tables: its text's boxes all on one line.
          digests: Array.from(document.querySelectorAll('#files .sum code, table.files td.sum'), (e) => {
            const text = document.createRange();
            text.selectNodeContents(e);
            const lines = new Set(Array.from(text.getClientRects(), (b) => Math.round(b.top)));
            return { text: e.textContent, broken: lines.size !== 1, lines: Array.from(lines) };
          }),
          // The left edges of each column of the list, row by row.
          columns: {
            name: lefts('#files > li > .name'),
            verdict: lefts('#files > li > .verdict'),
            crc32: lefts('#files .sum .crc32 code'),
            sha1: lefts('#files .sum .sha1 code'),
            replace: lefts('#files button.replace'),
          },
          sizes: Array.from(document.querySelectorAll('#files > li > .size'), (e) => Math.round(e.getBoundingClientRect().right)),
        };
      });
      checkEqual(layout.wider, [], `${what}: elements wider than the screen`);
      check(layout.scrollWidth <= layout.width, `${what}: the page is ${layout.scrollWidth} px wide`);
      check(layout.digests.length > 0 && layout.digests.every((d) => /^([0-9a-f]{8}|[0-9a-f]{40}|\u2014)$/.test(d.text)),
        `${what}: the checksums are not shown alone: ${JSON.stringify(layout.digests.slice(0, 3))}`);
      checkEqual(layout.digests.filter((d) => d.broken), [], `${what}: checksums broken over lines`);
      if (width === 1280) {
        for (const [column, lefts] of Object.entries(layout.columns)) {
          check(lefts.length > 0 && new Set(lefts).size === 1, `${what}: the column ${column} is ragged: ${lefts.join(' ')}`);
        }
        check(new Set(layout.sizes).size === 1, `${what}: the sizes do not line up on the right: ${layout.sizes.join(' ')}`);
      }
      const smallest = await smallestMapText(page);
      check(smallest >= 11, `${what}: map text of ${smallest} px`);
      if ((width === 360 || width === 1280) && name !== 'damaged-b.d88') {
        const shot = path.join(shots, `files-${name.replace(/\.d88$/, '')}-${width}.png`);
        await (await page.$('#downloads-all')).screenshot({ path: shot });
        await checkNotBlank(browser, shot, shot, 0.97);
      }
      if (width === 360 && name === 'damaged-b.d88') {
        const shot = path.join(shots, 'page-damaged-b-360.png');
        await page.screenshot({ path: shot, fullPage: true });
        await checkNotBlank(browser, shot, shot);
      }
    }
    await page.close();
  }
  fs.rmSync(edited, { recursive: true, force: true });
}

// Native d88conv on a file of the inputs, as the page runs it
// (`d88conv [--lossy] -o DIR -- NAME`): the files it writes, by name, and
// its lines of standard error.
function nativeConv(inputs, name, lossy) {
  const dir = scratchDir('d88web-conv-');
  const run = runNative(exe('d88conv'), (lossy ? ['--lossy'] : []).concat(['-o', dir, '--', name]), inputs);
  const files = new Map(fs.readdirSync(dir).map((f) => [f, fs.readFileSync(path.join(dir, f))]));
  fs.rmSync(dir, { recursive: true, force: true });
  const said = run.err.toString('utf8').split('\n');
  if (said[said.length - 1] === '') said.pop();
  return { files, lines: said };
}

// The other format of every image: the page's downloads are native
// d88conv's files for the same input (names and bytes), its lines where
// d88conv refuses an image are d88conv's, and the lossy conversion it
// offers there is d88conv --lossy's. A raw 2D dump cuts into the same
// files as the D88 file of its sectors.
async function conversions(browser, pageUrl, inputs) {
  const page = await browser.newPage();
  await page.goto(pageUrl, { waitUntil: 'load' });
  // A dump is named by what its bytes are, whatever its name: system-a.img
  // is offered as a D88 file; short-b.2d, cut short, is refused by d88conv
  // and offered with --lossy, the D88 file of what it holds.
  const cases = [
    ['demo.d88', 4, 0], ['damaged-b.d88', 0, 1], ['twice-b.d88', 1, 1], ['system-a.d88', 1, 0], ['system-a.2d', 1, 0],
    ['system-a.img', 1, 0], ['short-b.2d', 0, 1],
  ];
  for (const [name, convertedCount, refusedCount] of cases) {
    const { state } = await chooseFile(page, path.join(inputs, name));
    checkEqual(state, 'done', `conversion ${name}: data-state`);
    const native = nativeConv(inputs, name, false);
    const lossy = nativeConv(inputs, name, true);
    const sections = await page.evaluate(() => Array.from(document.querySelectorAll('#images > section.image'), (s) => ({
      image: Number(s.dataset.image),
      state: s.querySelector('.conversion').dataset.state,
      offers: Array.from(s.querySelectorAll('.conversion button.convert:not(.lossy)'), (b) => b.dataset.download),
      lossy: s.querySelectorAll('.conversion button.convert.lossy').length,
      notes: s.querySelector('.conversion pre.notes')?.textContent ?? '',
      why: s.querySelector('.conversion pre.why')?.textContent ?? '',
      said: s.querySelector('.conversion').textContent,
    })));
    // The format each is offered in, by what d88info took the file for.
    const container = JSON.parse(runNative(exe('d88info'), ['--json', name], inputs).out.toString('utf8')).files[0].container;
    const other = container === 'raw_2d' ? 'D88 file' : 'raw 2D dump';
    const offered = [];
    for (const section of sections) {
      // d88conv counts images from 1, the page's sections by the JSON's index from 0;
      // what it says of the whole file (of a dump, its one image) is not tagged.
      const tagged = native.lines.filter((l) => l.includes(`: image ${section.image + 1}: `));
      const imageLines = tagged.length > 0 ? tagged : native.lines.filter((l) => !/: image \d+: /.test(l));
      check(section.said.includes(section.state === 'ready' ? `Download as a ${other}: ` : `Not offered as a ${other}`),
        `conversion ${name}: image ${section.image} is not offered as a ${other}: ${section.said.slice(0, 200)}`);
      for (const [i, offer] of section.offers.entries()) {
        const got = await clickDownload(page, `#images > section.image[data-image="${section.image}"] button.convert:not(.lossy)`, i);
        check(got !== null, `conversion ${name}: image ${section.image}: ${offer} gives nothing`);
        if (!got) continue;
        offered.push(got.name);
        check(native.files.has(got.name) && native.files.get(got.name).equals(got.bytes),
          `conversion ${name}: ${got.name} is not d88conv's (${got.bytes.length} bytes)`);
        checkEqual(section.notes, imageLines.join('\n'), `conversion ${name}: image ${section.image}: what it drops`);
      }
      if (section.state === 'refused') {
        checkEqual(section.why, imageLines.join('\n'), `conversion ${name}: image ${section.image}: why not`);
        checkEqual(section.lossy, 1, `conversion ${name}: image ${section.image}: a lossy conversion offered`);
        const got = await clickDownload(page, `#images > section.image[data-image="${section.image}"] button.convert.lossy`);
        check(got !== null && lossy.files.has(got.name) && lossy.files.get(got.name).equals(got.bytes),
          `conversion ${name}: image ${section.image}: the lossy conversion ${got && got.name} is not d88conv --lossy's`);
      }
    }
    checkEqual(offered, Array.from(native.files.keys()).sort(), `conversion ${name}: the conversions offered`);
    checkEqual([offered.length, sections.filter((s) => s.state === 'refused').length], [convertedCount, refusedCount],
      `conversion ${name}: converted and refused`);
  }
  // The D88 file of a dump converts back to the same dump; the dump cuts
  // as its D88 file does.
  const fromD88 = nativeConv(inputs, 'system-a.d88', false).files.get('system-a.2d');
  check(fromD88 && fromD88.equals(fs.readFileSync(path.join(inputs, 'system-a.2d'))), 'system-a.d88 converts to other bytes than its dump');
  await chooseFile(page, path.join(inputs, 'system-a.2d'));
  const view = await pageView(page);
  const cutD88 = nativeCut(exe('d88cut'), path.join(inputs, 'system-a.d88'));
  checkEqual(view.downloads.map((d) => [d.name, sha1(Buffer.from(d.bytes, 'base64'))]),
    cutD88.files.map((f) => [f.name, sha1(f.bytes)]), 'system-a.2d: d88cut\'s files are not those of its D88 file');
  check(cutD88.files.length === 10, `system-a.d88: ${cutD88.files.length} files`);
  await page.close();
}

// Native d88merge over files of the inputs, as the test's instructions
// say it runs: `d88merge OUT FILE...` in a fresh folder holding the files;
// its status, its lines and OUT's bytes (null when it wrote none).
function nativeMerge(inputs, names, out) {
  const dir = scratchDir('d88web-merge-');
  for (const name of names) fs.copyFileSync(path.join(inputs, name), path.join(dir, name));
  const run = runNative(exe('d88merge'), [out, ...names], dir);
  const image = fs.existsSync(path.join(dir, out)) ? fs.readFileSync(path.join(dir, out)) : null;
  fs.rmSync(dir, { recursive: true, force: true });
  return { status: run.status, out: run.out.toString('utf8'), err: run.err.toString('utf8'), image };
}

// Several files chosen at once: three copies of disk B, each damaged in
// another file (a D88 file, a dump under .img, a dump cut short), give the
// merged disk native d88merge writes, byte for byte, with its lines, and
// the page then shows that disk as d88cut cuts it (every file whole); two
// copies of a user disk give d88merge's refusal in its words and no disk;
// Stop ends a merge of the slowest file we know of. One file chosen next:
// the page as for one file, nothing of the merge.
async function mergeCopies(browser, pageUrl, inputs) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (entry) => { if (entry.type() === 'error') errors.push(entry.text()); });
  await page.goto(pageUrl, { waitUntil: 'load' });
  const view = () => page.evaluate(() => {
    const area = document.getElementById('merge');
    return {
      state: area.dataset.state ?? null,
      out: area.querySelector('pre.out')?.textContent ?? null,
      err: area.querySelector('pre.err')?.textContent ?? null,
      download: document.getElementById('download-merged')?.dataset.download ?? null,
      heading: document.getElementById('file-heading').textContent,
      children: area.children.length,
    };
  });
  const cases = [
    { names: ['copy-b1.d88', 'copy-b2.img', 'copy-b3.2d'], out: 'copy-b1-merged.d88', state: 'done', status: 0 },
    { names: ['user-1.d88', 'user-2.2d'], out: 'user-1-merged.d88', state: 'error', status: 1 },
  ];
  for (const { names, out, state: expectedState, status } of cases) {
    const what = `merge of ${names.join(', ')}`;
    const native = nativeMerge(inputs, names, out);
    checkEqual(native.status, status, `${what}: native d88merge's status`);
    const { state } = await chooseFile(page, names.map((n) => path.join(inputs, n)));
    checkEqual(state, expectedState, `${what}: data-state`);
    const shown = await view();
    checkEqual([shown.out, shown.err], [native.out.replace(/\n$/, ''), native.err.replace(/\n$/, '')],
      `${what}: d88merge's lines`);
    if (native.image === null) {
      checkEqual([shown.state, shown.download], ['refused', null], `${what}: refused`);
      const pageView = await page.evaluate(() => ({
        message: document.getElementById('message').textContent,
        downloads: document.querySelectorAll('a[download]').length,
      }));
      checkEqual(pageView, { message: `d88merge makes no disk of the ${names.length} files chosen.`, downloads: 0 },
        `${what}: the page's message`);
      continue;
    }
    checkEqual([shown.state, shown.download], ['ready', out], `${what}: the merged disk offered`);
    const got = await clickDownload(page, '#download-merged');
    check(got !== null && got.name === out && got.bytes.equals(native.image), `${what}: the merged disk is not d88merge's OUT`);
    // The merged disk shown as a file chosen alone: d88cut's files of it.
    checkEqual(shown.heading, `${out}: 1 image`, `${what}: the file shown`);
    const mergedFile = path.join(scratchDir('d88web-merged-'), out);
    fs.writeFileSync(mergedFile, native.image);
    const cut = nativeCut(exe('d88cut'), mergedFile);
    const listed = await page.evaluate(async () => Promise.all(Array.from(document.querySelectorAll('#files a[download]'),
      async (link) => {
        const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
        let text = '';
        for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        return { name: link.getAttribute('download'), bytes: btoa(text),
          verdict: link.parentElement.querySelector('.verdict').textContent };
      })));
    checkEqual(listed.map((f) => [f.name, f.verdict]), cut.files.map((f) => [f.name, 'whole']), `${what}: the merged disk's files`);
    for (const [i, file] of cut.files.entries()) {
      check(listed[i] && Buffer.from(listed[i].bytes, 'base64').equals(file.bytes), `${what}: ${file.name} is not d88cut's`);
    }
    fs.rmSync(path.dirname(mergedFile), { recursive: true, force: true });
  }
  // The slowest file we know of among them: Stop ends d88merge's run, and
  // nothing comes of it after.
  await page.evaluate(() => { document.getElementById('d88-file').value = ''; });
  await (await page.$('#d88-file')).uploadFile(path.join(inputs, 'slow.d88'), path.join(inputs, 'copy-b1.d88'));
  await page.waitForFunction(() => document.getElementById('merge').dataset.state === 'working' &&
    !document.getElementById('stop').hidden, { timeout: 30000 });
  await page.click('#stop');
  await page.waitForFunction(() => document.body.dataset.state !== 'working', { timeout: 30000 });
  const stopped = () => page.evaluate(() => ({
    state: document.body.dataset.state,
    message: document.getElementById('message').textContent,
    merge: document.getElementById('merge').dataset.state,
    download: document.getElementById('download-merged') !== null,
  }));
  const first = await stopped();
  checkEqual(first, { state: 'error', message: 'Stopped: nothing was merged.', merge: 'stopped', download: false },
    'merge of slow.d88: stopped');
  await sleep(500);
  checkEqual(await stopped(), first, 'merge of slow.d88: something changed after Stop');
  // One file again: nothing of the merge stays.
  checkEqual((await chooseFile(page, path.join(inputs, 'demo.d88'))).state, 'done', 'after a merge, demo.d88: data-state');
  const after = await view();
  checkEqual([after.state, after.children, after.download], [null, 0, null], 'after a merge, demo.d88: #merge');
  checkEqual(errors, [], 'merge: page errors');
  await page.close();
}

// Native d88put on a file of the inputs with edited files, as the page runs
// it: in a folder of its own, the image in in/, the files by their entries'
// names in edited/ (where d88put runs), OUT in out/.
function nativePut(inputs, name, edits) {
  const dir = scratchDir('d88web-put-');
  for (const folder of ['in', 'edited', 'out']) fs.mkdirSync(path.join(dir, folder));
  fs.copyFileSync(path.join(inputs, name), path.join(dir, 'in', name));
  for (const [entry, bytes] of edits) fs.writeFileSync(path.join(dir, 'edited', entry), bytes);
  const run = runNative(exe('d88put'), ['--', '../in/' + name, '../out/' + name].concat(edits.map((e) => e[0])),
    path.join(dir, 'edited'));
  const out = path.join(dir, 'out', name);
  const image = fs.existsSync(out) ? fs.readFileSync(out) : null;
  fs.rmSync(dir, { recursive: true, force: true });
  return { status: run.status, out: run.out.toString('utf8'), err: run.err.toString('utf8'), image };
}

// "replace...": edited files picked for some files of the list (of disk A
// and disk B, and of a raw 2D dump) make a new image of the same bytes as
// native d88put's OUT for the same files, and the lines it says; a file of
// the wrong size, or of a run the disk breaks, makes none, with d88put's
// words; keeping the original takes a file out again.
async function putBack(browser, pageUrl, inputs) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(pageUrl, { waitUntil: 'load' });
  const edited = scratchDir('d88web-edited-');
  // An edited copy of a file d88cut wrote: some of its bytes changed, under
  // a name of the user's (the page names it by the row it is picked for).
  const edit = (files, entry, size) => {
    const original = files.find((f) => f.name === entry);
    const bytes = Buffer.alloc(size ?? original.bytes.length);
    if (original) original.bytes.copy(bytes, 0, 0, Math.min(bytes.length, original.bytes.length));
    // Past the first sector's bytes: PROG's first 15 are the signature.
    for (let i = 256; i < bytes.length; i += 97) bytes[i] ^= 0x5A;
    const file = path.join(edited, entry + ' (edited).bin');
    fs.writeFileSync(file, bytes);
    return [entry, bytes, file];
  };
  // Picks `pick` for its row and waits for the new image of `all` picked.
  const newImage = async (pick, all) => {
    const input = await page.$(`#files > li[data-file="${pick[0]}"] input.replace-file`);
    check(input !== null, `no replace... for ${pick[0]}`);
    if (!input) return null;
    await input.uploadFile(pick[2]);
    return waitNewImage(all);
  };
  const waitNewImage = async (all) => {
    await page.waitForFunction((names) => {
      const area = document.getElementById('new-image');
      return area.dataset.files === names && (area.dataset.state === 'ready' || area.dataset.state === 'refused');
    }, { timeout: 60000 }, all.map((e) => e[0]).join(' '));
    return page.evaluate(() => ({
      state: document.getElementById('new-image').dataset.state,
      put: document.querySelector('#new-image pre.put')?.textContent ?? '',
      why: document.querySelector('#new-image pre.why')?.textContent ?? '',
    }));
  };
  const compare = async (name, all, what) => {
    const native = nativePut(inputs, name, all.map((e) => [e[0], e[1]]));
    const shown = await waitNewImage(all);
    if (native.status === 0) {
      checkEqual([shown.state, shown.put], ['ready', native.out.replace(/\n$/, '')], `${what}: what d88put says`);
      const got = await clickDownload(page, '#download-new-image');
      const stem = name.replace(/\.[^.]*$/, '');
      checkEqual(got && got.name, stem + '-edited' + name.slice(stem.length), `${what}: the new image's name`);
      check(got && native.image && got.bytes.equals(native.image), `${what}: the new image is not d88put's OUT`);
      check(native.image && !native.image.equals(fs.readFileSync(path.join(inputs, name))), `${what}: nothing changed`);
    } else {
      checkEqual([shown.state, shown.why], ['refused', native.err.replace(/\n$/, '')], `${what}: d88put's refusal`);
      check(await page.$('#download-new-image') === null, `${what}: a new image offered all the same`);
    }
    return native;
  };

  // Disk A and disk B of the demo set; then a file of the wrong size, and
  // the original kept again.
  await chooseFile(page, path.join(inputs, 'demo.d88'));
  const demo = nativeCut(exe('d88cut'), path.join(inputs, 'demo.d88')).files;
  const prog = edit(demo, 'PROG');
  const tembra2 = edit(demo, 'TEMBRA2');
  await newImage(prog, [prog]);
  await compare('demo.d88', [prog], 'demo.d88 PROG');
  await newImage(tembra2, [prog, tembra2]);
  const both = await compare('demo.d88', [prog, tembra2], 'demo.d88 PROG and TEMBRA2');
  checkEqual(both.status, 0, 'native d88put on demo.d88 with PROG and TEMBRA2');
  const short = edit(demo, 'TEMBRA1', 1000);
  await newImage(short, [prog, tembra2, short]);
  const refused = await compare('demo.d88', [prog, tembra2, short], 'demo.d88 with a short TEMBRA1');
  checkEqual(refused.status, 1, 'native d88put on demo.d88 with a short TEMBRA1');
  await page.click('#files > li[data-file="TEMBRA1"] button.keep');
  await compare('demo.d88', [prog, tembra2], 'demo.d88 with TEMBRA1 kept');

  // A raw 2D dump gives a dump.
  await chooseFile(page, path.join(inputs, 'system-a.2d'));
  const dumpFiles = nativeCut(exe('d88cut'), path.join(inputs, 'system-a.2d')).files;
  const op = edit(dumpFiles, 'OP');
  await newImage(op, [op]);
  const dump = await compare('system-a.2d', [op], 'system-a.2d OP');
  check(dump.image && dump.image.length === 327680, 'system-a.2d: the new image is no dump');

  // A run the disk breaks: TEMBRA2 of the damaged disk B, not written.
  await chooseFile(page, path.join(inputs, 'damaged-b.d88'));
  const broken = edit(demo, 'TEMBRA2');
  await newImage(broken, [broken]);
  const damaged = await compare('damaged-b.d88', [broken], 'damaged-b.d88 TEMBRA2');
  checkEqual(damaged.status, 1, 'native d88put on damaged-b.d88 TEMBRA2');

  checkEqual(errors, [], 'put back: page errors');
  fs.rmSync(edited, { recursive: true, force: true });
  await page.close();
}

// d88info --svg on the demo set, opened by itself: four panels, drawn.
async function standaloneSvg(browser, inputs) {
  const svg = path.join(inputs, 'map.svg');
  const run = runNative(exe('d88info'), ['--svg', path.join(inputs, 'demo.d88')], inputs);
  checkEqual(run.status, 0, 'd88info --svg status');
  fs.writeFileSync(svg, run.out);
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (entry) => { if (entry.type() === 'error') errors.push(entry.text()); });
  await page.goto(pathToFileURL(svg).href, { waitUntil: 'load' });
  const panels = await page.evaluate(() => document.documentElement.nodeName === 'svg'
    ? Array.from(document.documentElement.children).filter((e) => e.nodeName === 'svg').length : -1);
  checkEqual(panels, 4, 'd88info --svg panels rendered');
  const shot = path.join(shots, 'd88info-svg-demo.png');
  await page.screenshot({ path: shot });
  await checkNotBlank(browser, shot, shot);
  checkEqual(errors, [], 'd88info --svg: errors');
  await page.close();
}

main().catch((error) => {
  console.log('browser test: ' + (error && error.stack ? error.stack : error));
  process.exit(1);
});
