// The page: hands the chosen D88 file to the WebAssembly build of d88cut
// and d88info, run at once in two workers (worker.js, made into
// worker-source.js by web/build.sh), and shows what they say and write.
//
// Contract for tests (see docs/browser.md): the file input is #d88-file;
// <body data-state> becomes "done" or "error" once a file has been
// processed (with the message in #message); each image has an element of
// class "recognition"; each file d88cut writes is one <a download=NAME> in
// #files, in d88cut's order, holding the bytes of the copy d88cut leaves,
// with its verdict (.verdict) beside it; each image's sector map is an
// inline <svg>.
//
// What the programs found is shown in pieces, each a short task of the
// page's thread, so that the page answers (and Stop works) while the maps
// of a file of many images go in.
//
// Actions on one image or one file (another format to download, a file
// replaced): each image's section carries data-image, each file's row and
// list item data-file; current.shown holds for each file the image and the
// entry of the copy d88cut left, current.file the chosen File, which a
// worker can read again; a job of its own in worker.js runs the module's
// entry for the action.
'use strict';

(function () {
  const input = document.getElementById('d88-file');
  const body = document.body;
  const message = document.getElementById('message');
  const result = document.getElementById('result');
  const stop = document.getElementById('stop');
  let blobUrls = [];
  // The two workers, one a job: d88cut's run and d88info's examination of
  // the same file, at once. Each stays for the next file once idle.
  const workers = { cut: null, examine: null };
  let busy = false; // they are on the latest file
  let chosen = 0; // counts the files chosen; only the latest is shown
  // The latest file: its File (to be read again by later actions), what
  // the programs said of it and where the page is with it.
  let current = null;

  // d88cut's own message when the file cannot be opened: "ファイルをオープンできません."
  const OPEN_FAILED = '\u30d5\u30a1\u30a4\u30eb\u3092\u30aa\u30fc\u30d7\u30f3\u3067\u304d\u307e\u305b\u3093.';
  const CUTTING = 'cutting ... ';
  // The zip's plain-text report beside the files (no file of the set has a
  // dot in its name, so no file can take its place).
  const REPORT_NAME = 'd88info-report.txt';
  // One piece of showing a file takes about this long before the page's
  // thread is let go.
  const PIECE_MS = 15;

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

  // Resolves in a task of its own, after whatever input and drawing the
  // page's thread has waiting. A message, unlike a timer, is not held back
  // when many follow each other.
  const yieldChannel = new MessageChannel();
  const yielded = [];
  yieldChannel.port1.onmessage = () => yielded.shift()();
  function nextTask() {
    return new Promise((resolve) => {
      yielded.push(resolve);
      yieldChannel.port2.postMessage(null);
    });
  }

  // The SVG text the module wrote, as a node of this document. d88info's
  // writer escapes every text and attribute, so the HTML parser, which is
  // much faster here than DOMParser's XML, gives the same picture.
  function svgNode(text) {
    const holder = document.createElement('template');
    holder.innerHTML = text;
    const root = holder.content.firstElementChild;
    if (root === null || root.namespaceURI !== 'http://www.w3.org/2000/svg' || holder.content.childNodes.length !== 1) {
      return element('p', 'none', 'the sector map could not be shown');
    }
    return root;
  }

  // The bytes one output stream of the module received, as lines: d88cut's
  // console text is Shift-JIS.
  function decodeLines(bytes) {
    const text = new TextDecoder('shift_jis').decode(new Uint8Array(bytes));
    const lines = text.split('\n');
    if (lines[lines.length - 1] === '') lines.pop();
    return lines;
  }

  // The sectors of a file's run that came whole but that the disk marks
  // (an error status, a deleted-data mark), in d88info's words.
  function markedSectors(e) {
    return (e.marked_sectors || []).map((m) => m.text);
  }

  // d88info's verdict on the file of one entry: "complete", "marked" (all
  // its bytes, but a sector marked), "cut_short" or "not_written".
  function verdictCode(e) {
    return e.verdict || (e.complete ? 'complete' : e.written ? 'cut_short' : 'not_written');
  }

  // d88info's words for what d88cut gets for one file of the table.
  function entryAnswer(e) {
    const where = e.break && e.break.text ? e.break.text : '';
    switch (verdictCode(e)) {
      case 'complete':
        return 'complete';
      case 'marked': {
        const marked = markedSectors(e);
        return 'all ' + e.delivered + ' bytes, but ' + marked.length + (marked.length === 1 ? ' sector' : ' sectors') +
          ' marked: ' + marked.join(', ');
      }
      case 'not_written':
        return 'nothing: ' + where;
      default: {
        let text = e.delivered + ' bytes: ' + where;
        if (e.break && e.break.got > 0) text += '; ' + e.break.got + ' bytes of it kept';
        return text + '; ' + e.zero_bytes + ' zero bytes';
      }
    }
  }

  // Whether a file d88cut takes is sound, in a code and a few words: the
  // page's mark beside each download, in the list and for the zip.
  //   whole        every byte read, no sector marked
  //   zeros        N bytes are zeros from the track where the run broke
  //   marked       every byte read, but a sector carries an error status
  //                or a deleted-data mark
  //   not-written  d88cut writes no file
  function verdictOf(e) {
    if (!e) return { code: 'unknown', text: 'not in d88info\u2019s report' };
    switch (verdictCode(e)) {
      case 'complete':
        return { code: 'whole', text: 'whole' };
      case 'marked':
        return { code: 'marked', text: 'sectors marked bad: ' + markedSectors(e).join(', ') };
      case 'not_written':
        return { code: 'not-written', text: 'not written' + (e.break && e.break.text ? ': ' + e.break.text : '') };
      default: {
        const track = e.break && e.break.track !== undefined ? ' from track ' + e.break.track : '';
        return { code: 'zeros', text: e.zero_bytes + ' zero bytes' + track };
      }
    }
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
      row.dataset.file = e.name;
      if (verdictOf(e).code !== 'whole') row.className = 'broken';
      const cells = [['', e.name], ['number', String(e.track)], ['number', String(e.sector)],
        ['number', String(e.size)], ['state', entryAnswer(e)]];
      if (sums) cells.push(['sum', e.crc32 || '\u2014'], ['sum', e.sha1 || '\u2014']);
      cells.forEach(([className, text], i) => {
        const cell = element('td', className, text);
        // Its column's title, shown beside it where the rows stand as blocks.
        cell.dataset.label = titles[i];
        row.appendChild(cell);
      });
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

  // For each file of the set's layouts in this D88 file, the copy d88cut
  // leaves: the entry of the last image, in the order d88cut goes through
  // them (a header found again is gone through again), whose copy it
  // wrote; or, for a name it never wrote, the last entry that failed.
  function lastCopies(images) {
    const visits = [];
    for (const image of images) {
      for (const index of [image.index].concat(image.repeats || [])) visits.push({ index, image });
    }
    visits.sort((a, b) => a.index - b.index);
    const written = new Map();
    const failed = new Map();
    for (const { index, image } of visits) {
      for (const entry of image.entries || []) {
        (entry.written ? written : failed).set(entry.name, { index, image, entry });
      }
    }
    for (const name of written.keys()) failed.delete(name);
    return { written, failed };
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

  function verdictElement(verdict) {
    return element('span', 'verdict ' + verdict.code, verdict.text);
  }

  function downloadItem(file) {
    const item = element('li', 'file ' + file.verdict.code);
    item.dataset.file = file.name;
    const link = element('a', '', file.name);
    link.href = file.url;
    link.setAttribute('download', file.name);
    item.append(link, ' ', verdictElement(file.verdict), ' ',
      element('span', 'sum', file.bytes.length + ' bytes, CRC-32 ' + file.crc32 + ', SHA-1 ' + file.sha1));
    return item;
  }

  // A name of the layouts that d88cut writes no file for: no link.
  function missingItem(name, verdict) {
    const item = element('li', 'file ' + verdict.code);
    item.dataset.file = name;
    item.append(element('span', 'name', name), ' ', verdictElement(verdict));
    return item;
  }

  // The zip of every file with d88info's report beside them.
  function zipButton(shown) {
    const button = element('button', '', 'Download all ' + shown.files.length + ' files as one zip');
    button.id = 'download-zip';
    button.type = 'button';
    button.addEventListener('click', () => {
      const entries = {};
      for (const file of shown.files) entries[file.name] = file.bytes;
      entries[REPORT_NAME] = new TextEncoder().encode(shown.reportText);
      const zipped = fflate.zipSync(entries, { level: 6 });
      const url = URL.createObjectURL(new Blob([zipped], { type: 'application/zip' }));
      const link = document.createElement('a');
      link.href = url;
      link.download = zipName(shown.fileName);
      link.click();
      setTimeout(() => URL.revokeObjectURL(url), 60000);
    });
    return button;
  }

  // What the zip holds that is not sound, in the same words as the list.
  function zipVerdict(shown) {
    const unsound = shown.files.filter((f) => f.verdict.code !== 'whole')
      .map((f) => f.name + ' (' + f.verdict.text + ')');
    const missing = shown.missing.map((m) => m.name + ' (' + m.verdict.text + ')');
    let text = unsound.length === 0 ? 'Every file in it is whole' : 'Not sound: ' + unsound.join('; ');
    if (missing.length > 0) text += '. Not in it: ' + missing.join('; ');
    text += '. Beside them, ' + REPORT_NAME + ': d88info\u2019s report.';
    const code = unsound.length === 0 && missing.length === 0 ? 'whole' : 'unsound';
    return element('p', 'verdict zip ' + code, text);
  }

  // What the page shows of one file, gathered from the workers' answers.
  function gather(fileName, answer) {
    const out = answer.result;
    const report = out.report;
    const outLines = decodeLines(answer.out);
    const copies = lastCopies(report.images);
    // The files, read back from the folder d88cut wrote them to; a name
    // whose write failed (said on standard error) left no file.
    const left = new Map(answer.files.map((f) => [f.name, f]));
    const files = [];
    for (const name of cutFileNames(outLines)) {
      if (!left.has(name)) continue;
      const copy = copies.written.get(name);
      files.push({ ...left.get(name), copy, verdict: verdictOf(copy && copy.entry) });
    }
    const missing = Array.from(copies.failed.values(), (copy) => ({
      name: copy.entry.name, copy, verdict: verdictOf(copy.entry),
    }));
    return {
      fileName, report, outLines, errLines: decodeLines(answer.err), order: answer.order,
      files, missing, reportText: out.text, legend: out.legend, panels: out.panels,
    };
  }

  // The top of the page: the files with their verdicts, the console, the
  // report's text and the legend.
  function showSummary(shown) {
    const images = shown.report.images;
    document.getElementById('file-heading').textContent =
      shown.fileName + ': ' + images.length + (images.length === 1 ? ' image' : ' images');
    const consoleView = document.getElementById('console');
    // The two streams in the order d88cut wrote them.
    for (const piece of shown.order) {
      const lines = piece.stream === 1 ? shown.outLines : shown.errLines;
      const line = lines[piece.line];
      if (line !== undefined) {
        consoleView.appendChild(element('div', piece.stream === 1 ? 'stdout' : 'stderr', line));
      }
    }
    if (shown.outLines.length === 0 && shown.errLines.length === 0) {
      consoleView.appendChild(element('div', 'none', '(nothing: d88cut recognises no disk of the set here)'));
    }
    document.getElementById('report-text').textContent = shown.reportText;
    document.getElementById('legend').appendChild(svgNode(shown.legend));

    const all = document.getElementById('downloads-all');
    if (shown.files.length > 0 || shown.missing.length > 0) {
      const list = element('ol', '');
      list.id = 'files';
      for (const file of shown.files) list.appendChild(downloadItem(file));
      for (const m of shown.missing) list.appendChild(missingItem(m.name, m.verdict));
      all.appendChild(element('h3', '', 'Files d88cut writes'));
      all.appendChild(list);
    }
    if (shown.files.length > 0) {
      all.appendChild(zipButton(shown));
      all.appendChild(zipVerdict(shown));
    } else {
      all.appendChild(element('p', 'none', 'd88cut writes no file for this input.'));
    }
    result.hidden = false;
  }

  // One image's section: its heading, d88cut's recognition line, its map
  // and its table of files.
  function imageSection(image, panel, recognitionLine) {
    const section = element('section', 'image');
    section.dataset.image = String(image.index);
    const name = image.name && image.name.text !== undefined ? image.name.text : '';
    // The chain of disk sizes can find one header again and again; d88cut
    // then handles it each time, and d88info shows it once.
    const again = image.repeats && image.repeats.length > 0 ? ' (again as ' + indexRanges(image.repeats) + ')' : '';
    section.appendChild(element('h3', '', 'image ' + image.index + again + ': "' + name + '", ' +
                                (image.kind_text || image.kind)));
    section.appendChild(recognitionLine !== undefined
      ? element('p', 'recognition', recognitionLine)
      : element('p', 'recognition none', 'unrecognised: d88cut passes over this image in silence'));
    const bodyView = element('div', 'image-body');
    const map = element('div', 'map');
    map.appendChild(svgNode(panel));
    bodyView.appendChild(map);
    if (image.entries && image.entries.length > 0) {
      bodyView.appendChild(fileTable(image.entries));
    }
    section.appendChild(bodyView);
    return section;
  }

  // Shows the file in pieces; resolves false when the run was stopped or
  // a newer file chosen before every image was shown.
  async function showAll(shown, run) {
    showSummary(shown);
    await nextTask();
    if (run.stopped || run.generation !== chosen) return false;
    // Recognition lines in image order: d88cut writes one for every image
    // it recognises, before that image's "cutting" lines.
    const recognitionLines = shown.outLines.filter((line) => !line.startsWith(CUTTING));
    let nextLine = 0;
    const images = shown.report.images;
    const view = document.getElementById('images');
    let pieceStart = performance.now();
    for (let i = 0; i < images.length; ++i) {
      if (performance.now() - pieceStart > PIECE_MS) {
        await nextTask();
        if (run.stopped || run.generation !== chosen) return false;
        pieceStart = performance.now();
      }
      while (shown.panels.list.length <= i) {
        await new Promise((resolve) => { shown.panels.wake = resolve; });
        shown.panels.wake = null;
        if (run.stopped || run.generation !== chosen) return false;
        pieceStart = performance.now();
      }
      const image = images[i];
      const line = image.recognised && nextLine < recognitionLines.length ? recognitionLines[nextLine++] : undefined;
      view.appendChild(imageSection(image, shown.panels.list[i], line));
    }
    return true;
  }

  // Once everything is in, the sections not yet drawn (off screen) are
  // drawn one at a time while the page is idle, so that a picture of the
  // whole page, or its print, holds every map; a newer file ends it. It
  // starts a little later, so that the page as it stands at "done" is
  // drawn first.
  function drawRest(run) {
    const idle = window.requestIdleCallback || ((callback) => setTimeout(callback, 1));
    const step = () => {
      if (run.generation !== chosen || run.stopped) return;
      const next = document.querySelector('#images > .image:not(.drawn)');
      if (next === null) return;
      next.classList.add('drawn');
      idle(step);
    };
    setTimeout(() => idle(step), 300);
  }

  // Ends the workers if they are still on a file (a newer file, or Stop);
  // idle ones stay for the next file.
  function finish() {
    if (busy) {
      for (const job of Object.keys(workers)) {
        if (workers[job]) workers[job].terminate();
        workers[job] = null;
      }
    }
    busy = false;
    stop.hidden = true;
  }

  // Runs one job in its worker on the file; resolves with the answer.
  // A message that carries a file (the cut's) or maps (the examination's)
  // goes to `onPart` instead.
  function runJob(job, file, onPart) {
    if (workers[job] === null) {
      const url = URL.createObjectURL(new Blob([d88WorkerSource], { type: 'text/javascript' }));
      workers[job] = new Worker(url);
      URL.revokeObjectURL(url);
    }
    const mine = workers[job];
    return new Promise((resolve) => {
      mine.onmessage = (event) => {
        if (event.data.file !== undefined || event.data.panels !== undefined) onPart(event.data);
        else resolve(event.data);
      };
      mine.onerror = (event) => {
        event.preventDefault();
        resolve({ failure: event.message || 'the worker failed', printed: [] });
      };
      mine.postMessage({ job, name: file.name, file });
    });
  }

  async function process(file) {
    const generation = ++chosen;
    if (current) current.stopped = true;
    const run = { generation, file, stage: 'cutting', stopped: false, shown: null };
    current = run;
    finish();
    const started = performance.now();
    clear();
    body.dataset.state = 'working';
    message.textContent = 'Cutting ' + file.name + ' \u2026';
    stop.hidden = false;
    busy = true;
    const stale = () => generation !== chosen || run.stopped; // a newer file, or Stop, took over
    // The downloads' URLs are made as the files come, while d88info is
    // still examining.
    const files = [];
    const cutting = runJob('cut', file, ({ file: f }) => {
      if (stale()) return;
      f.url = URL.createObjectURL(f.blob);
      blobUrls.push(f.url);
      files.push(f);
    }).then((answer) => ({ ...answer, files }));
    // The maps come after the examination's answer, as the worker draws
    // them; the showing waits for each as it comes to it.
    const panels = { list: [], wake: null };
    const examining = runJob('examine', file, (part) => {
      panels.list.push(...part.panels);
      if (panels.wake !== null) panels.wake();
    }).then((answer) => ({ ...answer, panels }));
    const [cutAnswer, examined] = await Promise.all([cutting, examining]);
    if (stale()) return;
    const unreadable = cutAnswer.unreadable || examined.unreadable;
    const failed = cutAnswer.failure !== undefined ? cutAnswer : examined.failure !== undefined ? examined : null;
    if (unreadable !== undefined || failed !== null || !cutAnswer.opened || !examined.opened) {
      busy = false;
      stop.hidden = true;
      if (unreadable !== undefined) {
        fail(OPEN_FAILED + ' (' + file.name + ': ' + unreadable + ')');
      } else if (failed !== null) {
        // Fresh workers for the next file.
        busy = true;
        finish();
        const said = failed.printed && failed.printed.length > 0 ? ' (' + failed.printed.join('; ') + ')' : '';
        fail('d88cut stopped on ' + file.name + ': ' + failed.failure + said);
      } else {
        fail(OPEN_FAILED + ' (' + file.name + ')');
      }
      return;
    }
    if (examined.report.images.length === 0) {
      busy = false;
      stop.hidden = true;
      // d88cut says nothing and writes nothing; d88info says why.
      fail(examined.text.split('\n')[0]);
      return;
    }
    run.stage = 'showing';
    message.textContent = 'Showing ' + file.name + ' \u2026';
    run.shown = gather(file.name, { ...cutAnswer, result: { ...examined, allWritten: cutAnswer.allWritten } });
    if (!(await showAll(run.shown, run)) || stale()) return;
    busy = false; // the examination's worker has sent its last map
    stop.hidden = true;
    run.stage = 'done';
    message.textContent = '';
    body.dataset.elapsedMs = String(Math.round(performance.now() - started));
    body.dataset.state = 'done';
    drawRest(run);
  }

  function start(file) {
    process(file).catch((error) => {
      finish();
      fail('d88cut stopped: ' + (error && error.message ? error.message : String(error)));
    });
  }

  stop.addEventListener('click', () => {
    const run = current;
    finish();
    if (!run || run.stage === 'done' || run.stopped) return;
    run.stopped = true;
    if (run.stage !== 'showing') {
      fail('Stopped: nothing was cut.');
      return;
    }
    // The files are cut and offered above; the rest of the images is not shown.
    const shownCount = document.getElementById('images').children.length;
    const rest = run.shown.report.images.slice(shownCount).map((image) => image.index);
    fail('Stopped: ' + (rest.length > 0 ? 'the tables and sector maps of ' + indexRanges(rest) + ' are not shown.'
      : 'everything was shown.'));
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
