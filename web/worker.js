// The page's worker: runs the WebAssembly build of d88cut, d88info, d88conv,
// d88put or d88merge on the chosen files, away from the page, so that the
// page stays responsive however long a file takes (a hostile one can take
// minutes, as it does natively) and can be stopped. The page runs several
// at once, one a job, and builds them from one text: the two checksum
// libraries (crc-32, hash-wasm's SHA-1), the module's loader (d88web.js)
// and this file. The chosen file stands in the module's file system under
// its own name (the programs read a D88 file or a raw 2D dump by its
// bytes, the name a hint; d88conv and d88merge name what they write and
// say after it).
//
// In:  {job: "cut" | "examine" | "maps", name, file}
//                                               the chosen File, read here
//      {job: "convert", name, file, lossy}     d88conv on it
//      {job: "put", name, file, edits: [{entry, file}]}
//                                               d88put with the edited Files
//                                               as FILEs named by entry
//      {job: "merge", files: [File]}           d88merge of the Files into
//                                               NAME-merged.d88 (merge())
// Out: {unreadable: reason}                     a file could not be read
//      {failure, printed}                       the module stopped
//      cut:     {file: {name, blob}} for each file left in d88cut's
//               folder, then {opened, allWritten, out, err, order, files:
//               [{name, bytes, crc32, sha1}]}: its console bytes, the order
//               of their lines, the files again with their bytes and
//               checksums
//      examine: {opened, report, text, legend}: d88info's JSON of the file
//               (its images without their tracks), its text and the legend
//      maps:    {opened, panelCount}, then {panels: [...]}, the maps of
//               some images at a time, in order, panelCount in all
//      convert: {status, files: [{name, bytes, image}],
//               lines: [{image, text, count}]}: d88conv's exit status,
//               the files it wrote in image order and its
//               lines of standard error, as one text for each image they
//               are of (-1: of the whole file)
//      put:     {status, out, err, image}: d88put's exit status, its
//               console bytes and the new image's bytes (null when it
//               wrote none)
//      merge:   {status, out, err, names, merged, image}: d88merge's exit
//               status, its console bytes, the names the files stood under
//               (their own, but where one is taken or no file can have
//               it), OUT's name and its bytes (null when it wrote none)
'use strict';

// Compiled once for the worker's life; every file gets a fresh instance.
let compiled = null;
function compiledModule() {
  if (compiled === null) {
    const text = atob(d88WasmBase64);
    const binary = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) binary[i] = text.charCodeAt(i);
    compiled = WebAssembly.compile(binary);
  }
  return compiled;
}

// The SHA-1 of some bytes, as 20 bytes: hash-wasm's hasher, made once
// (asynchronously) and then called synchronously.
let sha1Hasher = null;
async function readySha1() {
  if (sha1Hasher === null) sha1Hasher = await hashwasm.createSHA1();
}
function d88Sha1(bytes) {
  sha1Hasher.init();
  sha1Hasher.update(bytes);
  return sha1Hasher.digest('binary');
}

// The module's checksums (info/digest_web.cpp calls d88Digest on the bytes
// of each file d88info finds written): both of them at once, 24 bytes, the
// CRC-32's most significant byte first; or, while `deferred` takes the
// bytes to have them hashed elsewhere, none now.
let deferred = null;
self.d88Digest = (bytes) => {
  if (deferred !== null) {
    deferred.add(bytes);
    return null;
  }
  const digest = new Uint8Array(24);
  const crc = CRC32.buf(bytes) >>> 0;
  digest.set([crc >>> 24, (crc >>> 16) & 255, (crc >>> 8) & 255, crc & 255]);
  digest.set(d88Sha1(bytes), 4);
  return digest;
};

// Workers of this one's own that hash the report's files while the module
// examines the next images, or the cut's files while their Blobs are made
// (digest_worker.js, whose text build.sh puts in d88HelperSource), made at
// the first job that hashes and kept; as many as leave the page's four
// workers a core each, three at most. On one thread the checksums of a
// file of 64 disks take longer than its examination.
const HELPER_COUNT = Math.max(1, Math.min(3, (navigator.hardwareConcurrency || 4) - 4));
let helpers = null;
function digestHelpers() {
  if (helpers === null) {
    const url = URL.createObjectURL(new Blob([d88HelperSource], { type: 'text/javascript' }));
    helpers = Array.from({ length: HELPER_COUNT }, () => {
      const helper = new Worker(url);
      helper.waiting = new Map(); // batch -> its resolve
      helper.onmessage = (event) => {
        helper.waiting.get(event.data.batch)(event.data.digests);
        helper.waiting.delete(event.data.batch);
      };
      return helper;
    });
    URL.revokeObjectURL(url);
  }
  return helpers;
}

// The files of one job (the report's, or the cut's), copied as their
// checksums are asked for (out of the module's memory, which the next file
// overwrites) and handed to the helpers in batches of some hundreds of
// kilobytes, in turn; done() gives every checksum, in order.
const BATCH_BYTES = 256 * 1024;
class Hashing {
  constructor() {
    this.helpers = digestHelpers();
    this.results = [];
    this.open = null;
    this.count = 0;
  }

  add(bytes) {
    if (this.open !== null && this.open.used + bytes.length > this.open.bytes.length) this.post();
    if (this.open === null) this.open = { bytes: new Uint8Array(Math.max(BATCH_BYTES, bytes.length)), used: 0, sizes: [] };
    this.open.bytes.set(bytes, this.open.used);
    this.open.used += bytes.length;
    this.open.sizes.push(bytes.length);
    ++this.count;
  }

  post() {
    const batch = this.results.length;
    const helper = this.helpers[batch % this.helpers.length];
    const { bytes, sizes } = this.open;
    this.results.push(new Promise((resolve) => helper.waiting.set(batch, resolve)));
    helper.postMessage({ batch, bytes, sizes }, [bytes.buffer]);
    this.open = null;
  }

  async done() {
    if (this.open !== null) this.post();
    const parts = await Promise.all(this.results);
    const all = new Uint8Array(this.count * 24);
    let at = 0;
    for (const part of parts) {
      all.set(part, at);
      at += part.length;
    }
    return all;
  }
}

function hex(bytes) {
  let text = '';
  for (const byte of bytes) text += byte.toString(16).padStart(2, '0');
  return text;
}

// The bytes of a file the module wrote, as its file system holds them (a
// typed array of their own, whose buffer the caller may transfer: the
// instance is dropped after the job) rather than a copy, which costs as
// much again: 21 MB for a file of 64 disks converted.
function takeFile(module, path) {
  const node = module.FS.lookupPath(path).node;
  const contents = node.contents;
  if (contents instanceof Uint8Array && node.usedBytes <= contents.length) return contents.subarray(0, node.usedBytes);
  return module.FS.readFile(path);
}

// d88cut's run in the module, on the file at `path`.
async function cut(module, path, takeConsole) {
  const status = JSON.parse(module.ccall('d88webCut', 'string', ['string', 'string'], [path, '/out']));
  // Every file d88cut left in its folder (its temporaries are gone) as a
  // Blob, made here rather than on the page's thread, and posted at once,
  // so that the page makes its URL while the next is made here (each costs
  // the browser a round trip of its own); hashed meanwhile by the helpers;
  // then their bytes and checksums.
  const files = [];
  const hashing = new Hashing();
  for (const entry of status.opened ? module.FS.readdir('/out') : []) {
    if (entry === '.' || entry === '..') continue;
    const bytes = takeFile(module, '/out/' + entry);
    postMessage({ file: { name: entry, blob: new Blob([bytes], { type: 'application/octet-stream' }) } });
    files.push({ name: entry, bytes });
    hashing.add(bytes);
  }
  const digests = await hashing.done();
  files.forEach((file, k) => {
    file.crc32 = hex(digests.subarray(k * 24, k * 24 + 4));
    file.sha1 = hex(digests.subarray(k * 24 + 4, k * 24 + 24));
  });
  postMessage({ ...status, ...takeConsole(), files }, [...new Set(files.map((f) => f.bytes.buffer))]);
}

// d88conv's run in the module on the file `name` of /in, its outputs into
// /conv; the files in the order its lines name them (d88conv converts the
// images in file order).
function convert(module, name, lossy, takeConsole) {
  module.FS.mkdir('/conv');
  const status = JSON.parse(module.ccall('d88webConvert', 'string', ['string', 'string', 'string', 'number'],
    ['/in', name, '/conv', lossy ? 1 : 0]));
  const files = module.FS.readdir('/conv').filter((entry) => entry !== '.' && entry !== '..')
    .map((entry) => ({ name: entry, bytes: takeFile(module, '/conv/' + entry) }));
  const said = takeConsole();
  // Which image each file and each line of standard error is of (-1: of
  // the whole file), from d88conv's words: "NAME image I -> DIR/OUT" (and
  // " (lossy: ...)") for a file of several images, "d88conv: NAME: image I:
  // ..." for what it says of one, I counted from 1 there.
  const outLines = new TextDecoder().decode(said.out).split('\n');
  for (const file of files) {
    const line = outLines.find((l) => l.endsWith(' -> /conv/' + file.name) || l.includes(' -> /conv/' + file.name + ' ('));
    const image = line && / image (\d+) -> \/conv\//.exec(line);
    file.image = image ? Number(image[1]) - 1 : line ? 0 : -1;
  }
  files.sort((a, b) => a.image - b.image);
  // The lines of each image as one text: a hostile file has tens of
  // thousands of them.
  const errLines = new TextDecoder().decode(said.err).split('\n');
  if (errLines[errLines.length - 1] === '') errLines.pop();
  const byImage = new Map();
  for (const text of errLines) {
    const found = /^d88conv: .*?: image (\d+): /.exec(text);
    const image = found ? Number(found[1]) - 1 : -1;
    if (!byImage.has(image)) byImage.set(image, []);
    byImage.get(image).push(text);
  }
  const lines = Array.from(byImage, ([image, texts]) => ({ image, text: texts.join('\n'), count: texts.length }));
  return { status: status.status, files, lines };
}

// d88put's run in the module: the image as `name` in /put/in, each edit as
// its entry's name in /put/edited, where d88put runs, OUT in /put/out.
function put(module, name, image, edits, takeConsole) {
  for (const folder of ['/put', '/put/in', '/put/edited', '/put/out']) module.FS.mkdir(folder);
  module.FS.writeFile('/put/in/' + name, image, { canOwn: true });
  for (const edit of edits) module.FS.writeFile('/put/edited/' + edit.entry, edit.bytes, { canOwn: true });
  const status = JSON.parse(module.ccall('d88webPut', 'string', ['string', 'string', 'string', 'string'],
    ['/put/edited', '../in/' + name, '../out/' + name, edits.map((edit) => edit.entry + '\n').join('')]));
  const written = module.FS.readdir('/put/out').includes(name);
  return { status: status.status, ...takeConsole(), image: written ? module.FS.readFile('/put/out/' + name) : null };
}

// The names several files stand under in one folder: each its own
// (fileName), or where an earlier one took it, "NAME (2).EXT", as a
// browser names a second download of one name.
function folderNames(names) {
  const taken = new Set();
  return names.map((given) => {
    const name = fileName(given);
    const dot = name.lastIndexOf('.');
    const [stem, ending] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ''];
    let chosen = name;
    for (let k = 2; taken.has(chosen); ++k) chosen = stem + ' (' + k + ')' + ending;
    taken.add(chosen);
    return chosen;
  });
}

// d88merge's run in the module: the files in /merge, where it runs, and
// OUT beside them: the first file's name with "-merged.d88" for its
// ending, "NAME-merged (2).d88" where a file has that name (d88merge would
// refuse to write over one of its FILEs).
function merge(module, files, takeConsole) {
  module.FS.mkdir('/merge');
  const names = folderNames(files.map((f) => f.name));
  files.forEach((file, k) => module.FS.writeFile('/merge/' + names[k], file.bytes, { canOwn: true }));
  const stem = names[0].lastIndexOf('.') > 0 ? names[0].slice(0, names[0].lastIndexOf('.')) : names[0];
  let merged = stem + '-merged.d88';
  for (let k = 2; names.includes(merged); ++k) merged = stem + '-merged (' + k + ').d88';
  const status = JSON.parse(module.ccall('d88webMerge', 'string', ['string', 'string', 'string'],
    ['/merge', merged, names.map((name) => name + '\n').join('')]));
  const written = module.FS.readdir('/merge').includes(merged);
  return {
    status: status.status, ...takeConsole(), names, merged, image: written ? takeFile(module, '/merge/' + merged) : null,
  };
}

// What the page asks of d88info's examination (d88webExamine's outputs):
// the report, or the maps, each in an instance of its own, at once; the
// report's checksums given afterwards.
const REPORT_OUTPUTS = 1;
const MAP_OUTPUTS = 2;
const DIGESTS_LATER = 4;

// d88info's report in the module, of the file at `path`, shown as `name`:
// the files it finds written hashed by the helpers while it examines, and
// their checksums then given to the module, which makes the report. Should
// the module not take them (it found other files than it asked checksums
// of), the report is made again with its checksums computed here.
async function examine(module, path, name) {
  const run = (outputs) => JSON.parse(module.ccall('d88webExamine', 'string', ['string', 'string', 'number'],
    [path, name, outputs]));
  const hashing = new Hashing();
  deferred = hashing;
  let status;
  try {
    status = run(REPORT_OUTPUTS | DIGESTS_LATER);
  } finally {
    deferred = null;
  }
  if (status.opened) {
    const digests = await hashing.done();
    module.FS.writeFile('/digests', digests);
    const given = hashing.count === status.digests &&
      JSON.parse(module.ccall('d88webDigests', 'string', ['string'], ['/digests'])).filled;
    if (!given) status = run(REPORT_OUTPUTS);
  }
  const part = (which) => module.ccall('d88webPart', 'string', ['string', 'number'], [which, 0]);
  const answer = { opened: status.opened };
  if (status.opened) {
    answer.report = JSON.parse(part('json')).files[0];
    answer.text = part('text');
    answer.legend = part('legend');
  }
  postMessage(answer);
}

// d88info's sector maps in the module, of the file at `path`, shown as
// `name`: drawn one by one while the page takes in the first ones, and
// posted in messages of some tens of kilobytes, each a short task of the
// page's thread to take in (a few milliseconds, so that the other workers'
// answers are not kept waiting behind it), where one holding all of them
// could take a long one.
function maps(module, path, name) {
  const status = JSON.parse(module.ccall('d88webExamine', 'string', ['string', 'string', 'number'],
    [path, name, MAP_OUTPUTS]));
  const count = status.opened ? status.panels : 0;
  postMessage({ opened: status.opened, panelCount: count });
  let chunk = [];
  let chunkBytes = 0;
  for (let i = 0; i < count; ++i) {
    const panel = module.ccall('d88webPart', 'string', ['string', 'number'], ['panel', i]);
    chunk.push(panel);
    chunkBytes += panel.length;
    if (chunkBytes > 64 * 1024 || i + 1 === count) {
      postMessage({ panels: chunk });
      chunk = [];
      chunkBytes = 0;
    }
  }
}

// The bytes of a File, or the reason it could not be read.
async function readFile(file) {
  try {
    return { bytes: new Uint8Array(await file.arrayBuffer()) };
  } catch (error) {
    return { unreadable: error && error.message ? error.message : String(error) };
  }
}

// The name the chosen file stands under in the module's folders: its own,
// unless no file could have it there.
function fileName(name) {
  return name === '' || name === '.' || name === '..' || name.includes('/') || name.includes('\n') ? 'input.d88' : name;
}

// What the module writes to standard output and standard error, byte by
// byte, and the order in which the lines of the two came; take() gives
// them and begins anew, for each program run in the instance. `printed`:
// what the loader itself says.
function moduleConsole() {
  let out = [];
  let err = [];
  let order = [];
  let lineCount = { 1: 0, 2: 0 };
  const collect = (stream) => (byte) => {
    if (byte === null || byte === undefined) return;
    (stream === 1 ? out : err).push(byte);
    if (byte === 10) order.push({ stream: stream, line: lineCount[stream]++ });
  };
  const take = () => {
    const said = { out: new Uint8Array(out), err: new Uint8Array(err), order };
    out = [];
    err = [];
    order = [];
    lineCount = { 1: 0, 2: 0 };
    return said;
  };
  return { collect, take, printed: [] };
}

// A fresh instance of the module, writing to `streams`, made while the
// files are read; should it fail, that is said once they are read.
function freshModule(streams) {
  const making = (async () => {
    await readySha1();
    const wasm = await compiledModule();
    return createD88Module({
      instantiateWasm: (imports, receive) => {
        WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance, wasm));
        return {};
      },
      stdout: streams.collect(1),
      stderr: streams.collect(2),
      print: (text) => streams.printed.push(text),
      printErr: (text) => streams.printed.push(text),
    });
  })();
  making.catch(() => {});
  return making;
}

// The Files to merge, read in turn: every one before d88merge runs, as it
// writes nothing when one cannot be read; null once that is said.
async function readMergeFiles(files) {
  const read = [];
  for (const one of files) {
    const oneRead = await readFile(one);
    if (oneRead.unreadable !== undefined) {
      postMessage({ unreadable: oneRead.unreadable, name: one.name });
      return null;
    }
    read.push({ name: one.name, bytes: oneRead.bytes });
  }
  return read;
}

// The chosen file of any other job, under the name it stands under in the
// module, and the edited Files of a put; null once one that cannot be read
// is said.
async function readChosen(request) {
  const name = fileName(request.name);
  const read = await readFile(request.file);
  if (read.unreadable !== undefined) {
    postMessage({ unreadable: read.unreadable });
    return null;
  }
  const edits = [];
  for (const edit of request.edits || []) {
    const editRead = await readFile(edit.file);
    if (editRead.unreadable !== undefined) {
      postMessage({ unreadable: editRead.unreadable, edit: edit.entry });
      return null;
    }
    edits.push({ entry: edit.entry, bytes: editRead.bytes });
  }
  return { name, bytes: read.bytes, edits };
}

// The chosen file in /in, where the programs read it in place (this copy
// is the module's), and d88cut's folder /out; its path.
function placeChosen(module, input) {
  module.FS.mkdir('/in');
  module.FS.mkdir('/out');
  module.FS.writeFile('/in/' + input.name, input.bytes, { canOwn: true });
  return '/in/' + input.name;
}

// An answer that carries the bytes of the image written, handed over.
function postImage(answer) {
  postMessage(answer, answer.image ? [answer.image.buffer] : []);
}

// Each job on its instance of the module, once its files are read:
// `input` as readMergeFiles or readChosen gave it, `request` the page's.
const JOBS = {
  merge: (module, input, request, streams) => postImage(merge(module, input, streams.take)),
  put: (module, input, request, streams) => postImage(put(module, input.name, input.bytes, input.edits, streams.take)),
  cut: (module, input, request, streams) => cut(module, placeChosen(module, input), streams.take),
  convert: (module, input, request, streams) => {
    placeChosen(module, input);
    const conversion = convert(module, input.name, request.lossy, streams.take);
    postMessage(conversion, [...new Set(conversion.files.map((f) => f.bytes.buffer))]);
  },
  maps: (module, input, request) => maps(module, placeChosen(module, input), request.name),
  examine: (module, input, request) => examine(module, placeChosen(module, input), request.name),
};

onmessage = async (event) => {
  const request = event.data;
  const streams = moduleConsole();
  const making = freshModule(streams);
  const input = request.job === 'merge' ? await readMergeFiles(request.files) : await readChosen(request);
  if (input === null) return;
  // A job of no other name is d88info's examination.
  const job = Object.prototype.hasOwnProperty.call(JOBS, request.job) ? JOBS[request.job] : JOBS.examine;
  try {
    await job(await making, input, request, streams);
  } catch (error) {
    postMessage({ failure: error && error.message ? error.message : String(error), printed: streams.printed });
  }
};
