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
// (asynchronously) and then called synchronously, also by the module's
// checksums.
let sha1Hasher = null;
async function readySha1() {
  if (sha1Hasher === null) sha1Hasher = await hashwasm.createSHA1();
}
function d88Sha1(bytes) {
  sha1Hasher.init();
  sha1Hasher.update(bytes);
  return sha1Hasher.digest('binary');
}
self.d88Sha1 = d88Sha1;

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
function cut(module, path, takeConsole) {
  const status = JSON.parse(module.ccall('d88webCut', 'string', ['string', 'string'], [path, '/out']));
  // Every file d88cut left in its folder (its temporaries are gone) as a
  // Blob, made here rather than on the page's thread, and posted at once,
  // so that the page makes its URL while the next is made here (each costs
  // the browser a round trip of its own); then their bytes and checksums.
  const files = [];
  for (const entry of status.opened ? module.FS.readdir('/out') : []) {
    if (entry === '.' || entry === '..') continue;
    const bytes = takeFile(module, '/out/' + entry);
    postMessage({ file: { name: entry, blob: new Blob([bytes], { type: 'application/octet-stream' }) } });
    files.push({ name: entry, bytes });
  }
  for (const file of files) {
    file.crc32 = (CRC32.buf(file.bytes) >>> 0).toString(16).padStart(8, '0');
    file.sha1 = hex(d88Sha1(file.bytes));
  }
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
// the report, or the maps, each in an instance of its own, at once.
const REPORT_OUTPUTS = 1;
const MAP_OUTPUTS = 2;

// d88info's report in the module, of the file at `path`, shown as `name`.
function examine(module, path, name) {
  const status = JSON.parse(module.ccall('d88webExamine', 'string', ['string', 'string', 'number'],
    [path, name, REPORT_OUTPUTS]));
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
// posted in messages of some hundreds of kilobytes, each a short task of
// the page's thread to take in, where one holding all of them could take a
// long one.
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
    if (chunkBytes > 256 * 1024 || i + 1 === count) {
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

onmessage = async (event) => {
  const { job, file } = event.data;
  // What the module writes to standard output and standard error, byte
  // by byte, and the order in which the lines of the two came; begun anew
  // for each program run in the instance.
  let out = [];
  let err = [];
  let order = [];
  let lineCount = { 1: 0, 2: 0 };
  const printed = [];
  const collect = (stream) => (byte) => {
    if (byte === null || byte === undefined) return;
    (stream === 1 ? out : err).push(byte);
    if (byte === 10) order.push({ stream: stream, line: lineCount[stream]++ });
  };
  const takeConsole = () => {
    const said = { out: new Uint8Array(out), err: new Uint8Array(err), order };
    out = [];
    err = [];
    order = [];
    lineCount = { 1: 0, 2: 0 };
    return said;
  };
  // A fresh instance of the module, made while the file is read; should it
  // fail, that is said once the file is read.
  const making = (async () => {
    await readySha1();
    const wasm = await compiledModule();
    return createD88Module({
      instantiateWasm: (imports, receive) => {
        WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance, wasm));
        return {};
      },
      stdout: collect(1),
      stderr: collect(2),
      print: (text) => printed.push(text),
      printErr: (text) => printed.push(text),
    });
  })();
  making.catch(() => {});
  if (job === 'merge') {
    // Every file read before d88merge runs: one that cannot be read ends
    // the job, as d88merge writes nothing then.
    const files = [];
    for (const one of event.data.files) {
      const oneRead = await readFile(one);
      if (oneRead.unreadable !== undefined) {
        postMessage({ unreadable: oneRead.unreadable, name: one.name });
        return;
      }
      files.push({ name: one.name, bytes: oneRead.bytes });
    }
    try {
      const answer = merge(await making, files, takeConsole);
      postMessage(answer, answer.image ? [answer.image.buffer] : []);
    } catch (error) {
      postMessage({ failure: error && error.message ? error.message : String(error), printed });
    }
    return;
  }
  const name = fileName(event.data.name);
  const read = await readFile(file);
  if (read.unreadable !== undefined) {
    postMessage({ unreadable: read.unreadable });
    return;
  }
  const edits = [];
  for (const edit of event.data.edits || []) {
    const editRead = await readFile(edit.file);
    if (editRead.unreadable !== undefined) {
      postMessage({ unreadable: editRead.unreadable, edit: edit.entry });
      return;
    }
    edits.push({ entry: edit.entry, bytes: editRead.bytes });
  }
  try {
    const module = await making;
    if (job === 'put') {
      const answer = put(module, name, read.bytes, edits, takeConsole);
      postMessage(answer, answer.image ? [answer.image.buffer] : []);
      return;
    }
    module.FS.mkdir('/in');
    module.FS.mkdir('/out');
    // The module reads this copy of the file in place.
    module.FS.writeFile('/in/' + name, read.bytes, { canOwn: true });
    if (job === 'cut') {
      cut(module, '/in/' + name, takeConsole);
    } else if (job === 'convert') {
      const conversion = convert(module, name, event.data.lossy, takeConsole);
      postMessage(conversion, [...new Set(conversion.files.map((f) => f.bytes.buffer))]);
    } else if (job === 'maps') {
      maps(module, '/in/' + name, event.data.name);
    } else {
      examine(module, '/in/' + name, event.data.name);
    }
  } catch (error) {
    postMessage({ failure: error && error.message ? error.message : String(error), printed });
  }
};
