// The page: hands the chosen D88 file to the WebAssembly build of d88cut
// and d88info, run in a worker (worker.js, made into worker-source.js by
// web/build.sh), and shows what they say and write.
//
// Contract for tests (see docs/browser.md): the file input is
// #d88-file; <body data-state> becomes "done" or "error" once a file has
// been processed (with the message in #message); each image has an element
// of class "recognition"; each file d88cut writes is one <a download=NAME>
// in #files, in d88cut's order, holding the bytes of the copy d88cut leaves;
// each image's sector map is an inline <svg>.
'use strict';

(function () {
  const input = document.getElementById('d88-file');
  const body = document.body;
  const message = document.getElementById('message');
  const result = document.getElementById('result');
  const stop = document.getElementById('stop');
  let blobUrls = [];
  let worker = null; // the one working on the latest file chosen
  let chosen = 0; // counts the files chosen; only the latest is shown

  // d88cut's own message when the file cannot be opened: "ファイルをオープンできません."
  const OPEN_FAILED = '\u30d5\u30a1\u30a4\u30eb\u3092\u30aa\u30fc\u30d7\u30f3\u3067\u304d\u307e\u305b\u3093.';
  const CUTTING = 'cutting ... ';

  function element(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function clear() {
    for (const url of blobUrls) URL.revokeObjectURL(url);
    blobUrls = [];
    for (const id of ['console', 'images', 'legend', 'report-text', 'downloads-all']) {
      document.getElementById(id).replaceChildren();
    }
    result.hidden = true;
    message.textContent = '';
  }

  function fail(text) {
    message.textContent = text;
    body.dataset.state = 'error';
  }

  // The SVG text the module wrote, as a node of this document, parsed as
  // XML so that it stays exactly the picture d88info --svg draws.
  function svgNode(text) {
    const parsed = new DOMParser().parseFromString(text, 'image/svg+xml');
    const root = parsed.documentElement;
    if (root.nodeName !== 'svg') {
      return element('p', 'none', 'the sector map could not be shown');
    }
    return document.importNode(root, true);
  }

  // The bytes one output stream of the module received, as lines: d88cut's
  // console text is Shift-JIS.
  function decodeLines(bytes) {
    const text = new TextDecoder('shift_jis').decode(new Uint8Array(bytes));
    const lines = text.split('\n');
    if (lines[lines.length - 1] === '') lines.pop();
    return lines;
  }

  // d88info's words for what d88cut gets for one file of the table.
  function entryAnswer(e) {
    if (e.complete) return 'complete';
    const where = e.break && e.break.text ? e.break.text : '';
    if (!e.written) return 'nothing: ' + where;
    let text = e.delivered + ' bytes: ' + where;
    if (e.break && e.break.got > 0) text += '; ' + e.break.got + ' bytes of it kept';
    return text + '; ' + e.zero_bytes + ' zero bytes';
  }

  function fileTable(entries) {
    const table = element('table', 'files');
    const head = table.createTHead().insertRow();
    // d88info gives the checksums of what d88cut writes for each entry.
    const sums = entries.some((e) => e.crc32 !== undefined);
    const titles = ['file', 'track', 'sector', 'size', 'd88cut gets'].concat(sums ? ['CRC-32', 'SHA-1'] : []);
    for (const title of titles) {
      head.appendChild(element('th', '', title));
    }
    const rows = table.createTBody();
    for (const e of entries) {
      const row = rows.insertRow();
      if (!e.complete) row.className = 'broken';
      row.appendChild(element('td', '', e.name));
      row.appendChild(element('td', 'number', String(e.track)));
      row.appendChild(element('td', 'number', String(e.sector)));
      row.appendChild(element('td', 'number', String(e.size)));
      row.appendChild(element('td', 'state', entryAnswer(e)));
      if (sums) {
        row.appendChild(element('td', 'sum', e.crc32 || '\u2014'));
        row.appendChild(element('td', 'sum', e.sha1 || '\u2014'));
      }
    }
    return table;
  }

  // The files d88cut leaves in its folder, in the order it wrote them: a
  // name written twice (the same disk twice in one file) stands where its
  // last copy was written, with that copy's bytes.
  function cutFileNames(outLines) {
    const last = new Map();
    outLines.forEach((line, i) => {
      if (line.startsWith(CUTTING)) last.set(line.slice(CUTTING.length), i);
    });
    return Array.from(last.entries()).sort((a, b) => a[1] - b[1]).map((pair) => pair[0]);
  }

  // "images 1-63" or "image 2" from a sorted list of image numbers.
  function indexRanges(indexes) {
    const parts = [];
    for (let i = 0; i < indexes.length;) {
      let j = i;
      while (j + 1 < indexes.length && indexes[j + 1] === indexes[j] + 1) ++j;
      parts.push(j === i ? String(indexes[i]) : indexes[i] + '-' + indexes[j]);
      i = j + 1;
    }
    return (indexes.length === 1 ? 'image ' : 'images ') + parts.join(', ');
  }

  function zipName(fileName) {
    const stem = fileName.replace(/\.[^.]*$/, '') || 'd88cut';
    return stem + '-files.zip';
  }

  function show(fileName, answer) {
    const out = answer.result;
    const report = out.report;
    const streams = answer;
    const outLines = decodeLines(streams.out);
    const errLines = decodeLines(streams.err);

    document.getElementById('file-heading').textContent =
      fileName + ': ' + report.images.length + (report.images.length === 1 ? ' image' : ' images');
    const consoleView = document.getElementById('console');
    // The two streams in the order d88cut wrote them.
    for (const piece of streams.order) {
      const lines = piece.stream === 1 ? outLines : errLines;
      const line = lines[piece.line];
      if (line !== undefined) {
        consoleView.appendChild(element('div', piece.stream === 1 ? 'stdout' : 'stderr', line));
      }
    }
    if (outLines.length === 0 && errLines.length === 0) {
      consoleView.appendChild(element('div', 'none', '(nothing: d88cut recognises no disk of the set here)'));
    }
    document.getElementById('report-text').textContent = out.text;
    document.getElementById('legend').appendChild(svgNode(out.legend));

    // Recognition lines in image order: d88cut writes one for every image
    // it recognises, before that image's "cutting" lines.
    const recognitionLines = outLines.filter((line) => !line.startsWith(CUTTING));
    let nextLine = 0;
    const images = document.getElementById('images');
    report.images.forEach((image, i) => {
      const section = element('section', 'image');
      section.dataset.image = String(image.index);
      const name = image.name && image.name.text !== undefined ? image.name.text : '';
      // The chain of disk sizes can find one header again and again; d88cut
      // then handles it each time, and d88info shows it once.
      const again = image.repeats && image.repeats.length > 0 ? ' (again as ' + indexRanges(image.repeats) + ')' : '';
      section.appendChild(element('h3', '', 'image ' + image.index + again + ': "' + name + '", ' +
                                  (image.kind_text || image.kind)));
      let recognition;
      if (image.recognised && nextLine < recognitionLines.length) {
        recognition = element('p', 'recognition', recognitionLines[nextLine++]);
      } else {
        recognition = element('p', 'recognition none', 'unrecognised: d88cut passes over this image in silence');
      }
      section.appendChild(recognition);
      const bodyView = element('div', 'image-body');
      const map = element('div', 'map');
      map.appendChild(svgNode(out.panels[i]));
      bodyView.appendChild(map);
      if (image.entries && image.entries.length > 0) {
        bodyView.appendChild(fileTable(image.entries));
      }
      section.appendChild(bodyView);
      images.appendChild(section);
    });

    // The files, read back from the folder d88cut wrote them to.
    const left = new Map(answer.files.map((f) => [f.name, f]));
    const files = [];
    for (const name of cutFileNames(outLines)) {
      // A name whose write failed (said on standard error) left no file.
      if (left.has(name)) files.push(left.get(name));
    }
    const all = document.getElementById('downloads-all');
    const list = element('ol', '');
    list.id = 'files';
    for (const file of files) {
      const item = element('li', '');
      const link = element('a', '', file.name);
      const url = URL.createObjectURL(new Blob([file.bytes], { type: 'application/octet-stream' }));
      blobUrls.push(url);
      link.href = url;
      link.setAttribute('download', file.name);
      item.appendChild(link);
      item.appendChild(element('span', 'sum',
        ' ' + file.bytes.length + ' bytes, CRC-32 ' + file.crc32 + ', SHA-1 ' + file.sha1));
      list.appendChild(item);
    }
    if (files.length > 0) {
      const button = element('button', '', 'Download all ' + files.length + ' files as one zip');
      button.id = 'download-zip';
      button.type = 'button';
      button.addEventListener('click', () => {
        const entries = {};
        for (const file of files) entries[file.name] = file.bytes;
        const zipped = fflate.zipSync(entries, { level: 6 });
        const url = URL.createObjectURL(new Blob([zipped], { type: 'application/zip' }));
        const link = document.createElement('a');
        link.href = url;
        link.download = zipName(fileName);
        link.click();
        setTimeout(() => URL.revokeObjectURL(url), 60000);
      });
      all.appendChild(element('h3', '', 'Files d88cut writes'));
      all.appendChild(list);
      all.appendChild(button);
    } else {
      all.appendChild(element('p', 'none', 'd88cut writes no file for this input.'));
    }
    result.hidden = false;
  }

  let busy = false; // the worker is on a file

  // Ends the worker if it is still on a file (a newer file, or Stop); an
  // idle one stays for the next file.
  function finish() {
    if (worker && busy) {
      worker.terminate();
      worker = null;
    }
    busy = false;
    stop.hidden = true;
  }

  // Runs the worker on the bytes; resolves with its answer.
  function runWorker(name, bytes) {
    if (worker === null) {
      const url = URL.createObjectURL(new Blob([d88WorkerSource], { type: 'text/javascript' }));
      worker = new Worker(url);
      URL.revokeObjectURL(url);
    }
    const mine = worker;
    busy = true;
    return new Promise((resolve) => {
      mine.onmessage = (event) => resolve({ worker: mine, answer: event.data });
      mine.onerror = (event) => {
        event.preventDefault();
        resolve({ worker: mine, answer: { failure: event.message || 'the worker failed', printed: [] } });
      };
      mine.postMessage({ name: name, bytes: bytes }, [bytes.buffer]);
    });
  }

  async function process(file) {
    const generation = ++chosen;
    finish();
    const started = performance.now();
    clear();
    body.dataset.state = 'working';
    message.textContent = 'Reading ' + file.name + ' \u2026';
    let bytes;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch (error) {
      if (generation === chosen) fail(OPEN_FAILED + ' (' + file.name + ': ' + error.message + ')');
      return;
    }
    if (generation !== chosen) return;
    message.textContent = 'Cutting ' + file.name + ' \u2026';
    stop.hidden = false;
    const { worker: mine, answer } = await runWorker(file.name, bytes);
    if (mine !== worker || generation !== chosen) return; // a newer file, or Stop, took over
    busy = false;
    stop.hidden = true;
    if (answer.failure !== undefined) {
      // A fresh worker for the next file.
      mine.terminate();
      worker = null;
      const said = answer.printed && answer.printed.length > 0 ? ' (' + answer.printed.join('; ') + ')' : '';
      fail('d88cut stopped on ' + file.name + ': ' + answer.failure + said);
      return;
    }
    const out = answer.result;
    if (!out.opened) {
      fail(OPEN_FAILED + ' (' + file.name + ')');
      return;
    }
    if (out.report.images.length === 0) {
      // d88cut says nothing and writes nothing; d88info says why.
      fail(out.text.split('\n')[0]);
      return;
    }
    show(file.name, answer);
    message.textContent = '';
    body.dataset.elapsedMs = String(Math.round(performance.now() - started));
    body.dataset.state = 'done';
  }

  function start(file) {
    process(file).catch((error) => {
      finish();
      fail('d88cut stopped: ' + (error && error.message ? error.message : String(error)));
    });
  }

  stop.addEventListener('click', () => {
    finish();
    fail('Stopped: nothing was cut.');
  });

  input.addEventListener('change', () => {
    if (input.files && input.files.length > 0) start(input.files[0]);
  });
  // A file dropped anywhere on the page.
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => body.classList.remove('dragging'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    body.classList.remove('dragging');
    const files = event.dataTransfer && event.dataTransfer.files;
    if (files && files.length > 0) start(files[0]);
  });
})();
