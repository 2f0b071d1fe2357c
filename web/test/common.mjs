// What the browser test and the page benchmark share: finding the browser,
// starting it headless and isolated, running the native programs, and
// putting a file into the page.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import http from 'node:http';
import puppeteer from 'puppeteer-core';

// The browser: $CHROMIUM (or $CHROME_PATH) when set, else the first of the
// usual names on PATH. Nothing is downloaded.
export function findBrowser() {
  for (const variable of ['CHROMIUM', 'CHROME_PATH']) {
    if (process.env[variable]) return process.env[variable];
  }
  const names = ['chromium', 'chromium-browser', 'google-chrome', 'google-chrome-stable'];
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of names) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  throw new Error('no Chromium found: set CHROMIUM to its path');
}

export function scratchDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// Headless, with a fresh profile, none of the browser's own traffic
// (updates, sync, field trials), so that every request seen is the page's.
export async function launchBrowser(profileDir) {
  const args = [
    '--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profileDir}`,
  ];
  // Chromium's sandbox refuses to start as root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({
    executablePath: findBrowser(),
    headless: true,
    args,
    defaultViewport: { width: 1280, height: 800 },
  });
}

// Runs a native program in `cwd`; its status, its output streams as bytes.
export function runNative(program, args, cwd) {
  const run = spawnSync(program, args, { cwd, maxBuffer: 1 << 28 });
  if (run.error) throw run.error;
  return { status: run.status, out: run.stdout, err: run.stderr };
}

// d88cut's files for one input: run in a fresh folder, the names in the
// order of its "cutting" lines (a name cut twice where its last copy was
// cut), each with the bytes left in the folder.
export function nativeCut(d88cut, input) {
  const dir = scratchDir('d88web-native-');
  const run = runNative(d88cut, [input], dir);
  const lines = run.out.toString('latin1').split('\n');
  const last = new Map();
  lines.forEach((line, i) => {
    if (line.startsWith('cutting ... ')) last.set(line.slice('cutting ... '.length), i);
  });
  const names = Array.from(last.entries()).sort((a, b) => a[1] - b[1]).map((p) => p[0]);
  const written = fs.readdirSync(dir).sort();
  const files = names.filter((n) => written.includes(n))
    .map((name) => ({ name, bytes: fs.readFileSync(path.join(dir, name)) }));
  fs.rmSync(dir, { recursive: true, force: true });
  return { ...run, files, written };
}

// A static server of one folder on 127.0.0.1, for the page served over
// HTTP as from any web server.
export function serveFolder(folder) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.txt': 'text/plain' };
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    const file = path.join(folder, path.normalize(decodeURIComponent(url.pathname)).replace(/^(\.\.[/\\])+/, ''));
    if (!file.startsWith(folder) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({ server, base: `http://127.0.0.1:${server.address().port}/` }));
  });
}

// Puts a file (or several, given as a list) into the page's file input and
// waits for the page to say it is done with it; gives the state and the
// milliseconds from the choice to that state, as seen from outside the page.
export async function chooseFile(page, file, timeout = 60000) {
  // A cleared input, so that choosing the same file again is a change too.
  await page.evaluate(() => {
    document.body.dataset.state = 'waiting';
    document.getElementById('d88-file').value = '';
  });
  const input = await page.$('#d88-file');
  const started = Date.now();
  await input.uploadFile(...[].concat(file));
  await page.waitForFunction(
    () => document.body.dataset.state === 'done' || document.body.dataset.state === 'error',
    { timeout, polling: 'raf' });
  const elapsed = Date.now() - started;
  const state = await page.evaluate(() => document.body.dataset.state);
  return { state, elapsed };
}

export function buildPaths() {
  const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..', '..');
  const build = path.resolve(process.env.D88CUT_BUILD || path.join(root, 'build'));
  const web = path.resolve(process.env.D88WEB_DIR || path.join(root, 'build-web'));
  const exe = (name) => path.join(build, name);
  return { root, build, web, exe };
}

export function makeInputs(exe, dir) {
  execFileSync(exe('make_demo_image'), [path.join(dir, 'demo.d88')]);
  fs.mkdirSync(path.join(dir, 'hostile'), { recursive: true });
  execFileSync(exe('make_web_fixtures'), [dir]);
  fs.writeFileSync(path.join(dir, 'empty.d88'), Buffer.alloc(0));
  execFileSync(exe('make_slow_image'), [path.join(dir, 'slow.d88')]);
}
