// The page's worker: runs the WebAssembly build of d88cut or of d88info on
// one file, away from the page, so that the page stays responsive however
// long a file takes (a hostile one can take minutes, as it does natively)
// and can be stopped. The page runs two at once, one a job, and builds
// them from one text: the two checksum libraries (crc-32, hash-wasm's
// SHA-1), the module's loader (d88web.js) and this file.
//
// In:  {job: "cut" | "examine", name, file}    the chosen File, read here
// Out: {unreadable: reason}                     the file could not be read
//      {failure, printed}                       the module stopped
//      cut:     {file: {name, bytes, blob, crc32, sha1}} for each file left
//               in d88cut's folder, then {opened, allWritten, out, err,
//               order, names}: its console bytes, the order of their
//               lines, the names of the files posted
//      examine: {opened, report, text, legend, panelCount}: d88info's
//               JSON of the file (its images without their tracks), its
//               text and the legend; then {panels: [...]}, the maps of some
//               images at a time, in order, panelCount in all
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

// d88cut's run in the module, on the file at /in/input.d88.
function cut(module, console) {
  const status = JSON.parse(module.ccall('d88webCut', 'string', ['string', 'string'], ['/in/input.d88', '/out']));
  // Every file d88cut left in its folder (its temporaries are gone), with
  // its checksums and as a Blob, made here rather than on the page's
  // thread; each is posted as soon as it is made, so that the page makes
  // its URL while the next is made here.
  const names = [];
  for (const entry of status.opened ? module.FS.readdir('/out') : []) {
    if (entry === '.' || entry === '..') continue;
    const data = module.FS.readFile('/out/' + entry);
    names.push(entry);
    postMessage({
      file: {
        name: entry,
        bytes: data,
        blob: new Blob([data], { type: 'application/octet-stream' }),
        crc32: (CRC32.buf(data) >>> 0).toString(16).padStart(8, '0'),
        sha1: hex(d88Sha1(data)),
      },
    }, [data.buffer]);
  }
  postMessage({ ...status, ...console(), names });
}

// d88info's examination in the module, of the file at /in/input.d88.
function examine(module, name) {
  const status = JSON.parse(module.ccall('d88webExamine', 'string', ['string', 'string'], ['/in/input.d88', name]));
  const part = (which, index = 0) => module.ccall('d88webPart', 'string', ['string', 'number'], [which, index]);
  const answer = { opened: status.opened };
  if (!status.opened) {
    postMessage(answer);
    return;
  }
  answer.report = JSON.parse(part('json')).files[0];
  answer.text = part('text');
  answer.legend = part('legend');
  answer.panelCount = status.panels;
  postMessage(answer);
  // Then the maps, drawn one by one while the page shows the first ones,
  // in messages of some hundreds of kilobytes: each is a short task of the
  // page's thread to take in, where one holding all of them could take a
  // long one.
  let chunk = [];
  let chunkBytes = 0;
  for (let i = 0; i < status.panels; ++i) {
    const panel = part('panel', i);
    chunk.push(panel);
    chunkBytes += panel.length;
    if (chunkBytes > 256 * 1024 || i + 1 === status.panels) {
      postMessage({ panels: chunk });
      chunk = [];
      chunkBytes = 0;
    }
  }
}

onmessage = async (event) => {
  const { job, name, file } = event.data;
  // What the module writes to standard output and standard error, byte
  // by byte, and the order in which the lines of the two came.
  const out = [];
  const err = [];
  const order = [];
  const lineCount = { 1: 0, 2: 0 };
  const printed = [];
  const collect = (stream) => (byte) => {
    if (byte === null || byte === undefined) return;
    (stream === 1 ? out : err).push(byte);
    if (byte === 10) order.push({ stream: stream, line: lineCount[stream]++ });
  };
  let bytes;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch (error) {
    postMessage({ unreadable: error && error.message ? error.message : String(error) });
    return;
  }
  try {
    await readySha1();
    const wasm = await compiledModule();
    const module = await createD88Module({
      instantiateWasm: (imports, receive) => {
        WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance, wasm));
        return {};
      },
      stdout: collect(1),
      stderr: collect(2),
      print: (text) => printed.push(text),
      printErr: (text) => printed.push(text),
    });
    module.FS.mkdir('/in');
    module.FS.mkdir('/out');
    // The module reads this copy of the file in place.
    module.FS.writeFile('/in/input.d88', bytes, { canOwn: true });
    if (job === 'cut') {
      cut(module, () => ({ out: new Uint8Array(out), err: new Uint8Array(err), order }));
    } else {
      examine(module, name);
    }
  } catch (error) {
    postMessage({ failure: error && error.message ? error.message : String(error), printed });
  }
};
