// The page's worker: runs the WebAssembly build of d88cut and d88info on
// one file, away from the page, so that the page stays responsive however
// long a file takes (a hostile one can take minutes, as it does natively)
// and can be stopped. The page builds this worker from one text: the two
// checksum libraries (crc-32, hash-wasm's SHA-1), the module's loader
// (d88web.js) and this file.
//
// In:  {name, bytes}    the chosen file's name and contents
// Out: {result, out, err, order, files} or {failure, printed}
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

onmessage = async (event) => {
  const { name, bytes } = event.data;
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
    const status = JSON.parse(module.ccall('d88webProcess', 'string', ['string', 'string', 'string'],
                                           ['/in/input.d88', '/out', name]));
    const part = (which, index = 0) => module.ccall('d88webPart', 'string', ['string', 'number'], [which, index]);
    const result = { opened: status.opened, allWritten: status.allWritten };
    if (status.opened) {
      result.report = JSON.parse(part('json')).files[0];
      // The page shows no track of the report but through the maps: the
      // tracks stay here rather than cost the page's thread their copy.
      for (const image of result.report.images) delete image.tracks;
      result.text = part('text');
      result.legend = part('legend');
      result.panels = [];
      for (let i = 0; i < status.panels; ++i) result.panels.push(part('panel', i));
    }
    // Every file d88cut left in its folder (its temporaries are gone).
    const files = [];
    for (const entry of module.FS.readdir('/out')) {
      if (entry === '.' || entry === '..') continue;
      const data = module.FS.readFile('/out/' + entry);
      files.push({
        name: entry,
        bytes: data,
        crc32: (CRC32.buf(data) >>> 0).toString(16).padStart(8, '0'),
        sha1: hex(d88Sha1(data)),
      });
    }
    postMessage({ result, out: new Uint8Array(out), err: new Uint8Array(err), order, files },
                files.map((f) => f.bytes.buffer));
  } catch (error) {
    postMessage({ failure: error && error.message ? error.message : String(error), printed });
  }
};
