// The page: hands the chosen D88 file to the WebAssembly build of d88cut,
// d88info and d88conv, run at once in four workers (worker.js, made into
// worker-source.js by web/build.sh), and shows what they say and write.
//
// Contract for tests (see docs/browser.md): the file input is #d88-file;
// <body data-state> becomes "done" or "error" once a file has been
// processed (with the message in #message); each image has an element of
// class "recognition"; each file d88cut writes is one <a download=NAME> in
// #files, in d88cut's order, holding the bytes of the copy d88cut leaves,
// with its verdict (.verdict) beside it, each run of one disk's files a
// group headed in its first item; each image's sector map is an inline
// <svg>. Images are counted from 1 in what the page says; data-image is
// the JSON's index, from 0.
//
// What the programs found is shown in pieces, one image a piece, so that
// the page answers (and Stop works) while the maps of a file of many
// images go in: a click is handled between two pieces (the page's thread
// is let go whenever input waits, and at least every 50 ms), and once Stop
// is handled no piece follows.
//
// Each image is offered in the other format too (a D88 image as a raw 2D
// dump, a dump as a D88 file): d88conv's own run on the file, in a worker
// of its own beside the cut, or, where d88conv refuses an image, its
// lines saying why, with a conversion that loses what does not fit (as
// d88conv --lossy) offered apart. Each file of the list can be replaced by
// an edited one ("replace..."): d88put's own run on the file with every
// file picked makes the new image offered for download, or says in
// d88put's words why it makes none. Downloads other than d88cut's files
// are buttons, each making its file only when clicked.
//
// Several files chosen at once are copies of one disk, or of several: the
// page runs d88merge's own run over them in a worker, offers the merged
// disk it writes (NAME-merged.d88, after the first file) with its lines,
// and then shows the merged disk as it shows a file chosen alone.
'use strict';

(function () {
  const input = document.getElementById('d88-file');
  const body = document.body;
  const message = document.getElementById('message');
  const result = document.getElementById('result');
  const stop = document.getElementById('stop');
  let blobUrls = [];
  // The workers, one a job, all on the same file at once: d88cut's run,
  // d88info's report (its JSON and text, with the checksums), d88info's
  // sector maps and d88conv's run. Each stays for the next file once idle.
  // Another runs the actions asked for on a file shown (a lossy
  // conversion, a put).
  // Another merges several files chosen at once, before the rest start on
  // the merged disk.
  const FILE_JOBS = ['cut', 'examine', 'maps', 'convert', 'merge'];
  const workers = { cut: null, examine: null, maps: null, convert: null, merge: null, act: null };
  const pending = { cut: null, examine: null, maps: null, convert: null, merge: null, act: null }; // each one's request, to answer
  let busy = false; // they are on the latest file
  let actionRunning = null; // an action on the file shown, in its worker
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
  // The page's test may hold the work between two pieces, to press Stop
  // at a known place: a function it defines as window.d88PageTest before
  // the page loads, asked before every piece with the stage and the number
  // of pieces done; the page waits for the promise it returns. A page
  // opened by anyone else has none.
  const testHold = typeof window.d88PageTest === 'function' ? window.d88PageTest : null;

  function element(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  // Empties the page for the next file; `keepMerge` keeps what d88merge
  // said of the files it merged into it.
  function clear(keepMerge) {
    for (const url of blobUrls) URL.revokeObjectURL(url);
    blobUrls = [];
    for (const id of ['console', 'images', 'legend', 'report-text', 'downloads-all', 'new-image']) {
      document.getElementById(id).replaceChildren();
    }
    if (!keepMerge) {
      const merged = document.getElementById('merge');
      merged.replaceChildren();
      delete merged.dataset.state;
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

  // The boundary between two pieces of `stage` (done of them done): the
  // page's thread is let go, so that a click waiting is handled; false
  // when Stop or a newer file has taken over meanwhile. Where the browser
  // tells whether input is waiting, pieces follow each other in one task
  // unless it is, for at most SLICE_MS: each task lets the browser draw
  // the page as it stands, a layout of all that went in since, where one
  // drawing of many pieces costs little more than that of one.
  const SLICE_MS = 50;
  const scheduling = navigator.scheduling && typeof navigator.scheduling.isInputPending === 'function'
    ? navigator.scheduling : null;
  let sliceStarted = -Infinity;
  function startSlice() {
    sliceStarted = performance.now();
  }
  async function nextPiece(run, stage, done) {
    if (scheduling === null || scheduling.isInputPending() || performance.now() - sliceStarted >= SLICE_MS) {
      await nextTask();
      startSlice();
    }
    if (testHold !== null && !run.stopped && run.generation === chosen) await testHold(stage, done);
    return !run.stopped && run.generation === chosen;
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

  // d88info's words for what d88cut gets for one file of the table: the
  // bytes from the disk and the zeros after them add up to its size, said
  // as d88cut says them; the marked sectors as d88info lists them, the
  // first three and how many more.
  function entryAnswer(e) {
    const where = e.break && e.break.text ? e.break.text : '';
    const marked = markedSectors(e);
    const markedText = marked.length + (marked.length === 1 ? ' sector' : ' sectors') + ' marked: ' +
      marked.slice(0, 3).join(', ') + (marked.length > 3 ? ' and ' + (marked.length - 3) + ' more' : '');
    switch (verdictCode(e)) {
      case 'complete':
        return 'complete';
      case 'marked':
        return 'all ' + e.delivered + ' bytes, but ' + markedText;
      case 'not_written':
        return 'nothing: ' + where;
      default: {
        const text = (e.size - e.zero_bytes) + ' bytes; ' + e.zero_bytes + ' of ' + e.size + ' bytes are zeros: ' + where;
        return marked.length > 0 ? text + '; ' + markedText : text;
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

  // A table's head and an empty row of its cells (each carrying its
  // column's title, shown beside it where the rows stand as blocks), made
  // once for each set of columns and copied for every table: a file of 64
  // images has 64 of them.
  const tableShapes = new Map();
  function tableShape(sums) {
    if (!tableShapes.has(sums)) {
      const titles = ['file', 'track', 'sector', 'size', 'd88cut gets'].concat(sums ? ['CRC-32', 'SHA-1'] : []);
      const classes = ['', 'number', 'number', 'number', 'state'].concat(sums ? ['sum', 'sum'] : []);
      const table = element('table', 'files');
      const head = table.createTHead().insertRow();
      for (const title of titles) head.appendChild(element('th', '', title));
      table.createTBody();
      const row = document.createElement('tr');
      titles.forEach((title, i) => {
        const cell = element('td', classes[i]);
        cell.dataset.label = title;
        row.appendChild(cell);
      });
      tableShapes.set(sums, { table, row });
    }
    return tableShapes.get(sums);
  }

  function fileTable(entries) {
    // d88info gives the checksums of what d88cut writes for each entry.
    const sums = entries.some((e) => e.crc32 !== undefined);
    const shape = tableShape(sums);
    const table = shape.table.cloneNode(true);
    const rows = table.tBodies[0];
    for (const e of entries) {
      const row = shape.row.cloneNode(true);
      row.dataset.file = e.name;
      if (verdictOf(e).code !== 'whole') row.className = 'broken';
      const texts = [e.name, String(e.track), String(e.sector), String(e.size), entryAnswer(e)];
      if (sums) texts.push(e.crc32 || '\u2014', e.sha1 || '\u2014');
      const cells = row.cells;
      for (let i = 0; i < texts.length; ++i) cells[i].textContent = texts[i];
      rows.appendChild(row);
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

  // A person counts a file's images from 1 (image 1 is the first), as the
  // family's programs say them; the JSON's indexes (and data-image) count
  // from 0.
  function imageNumber(index) {
    return String(index + 1);
  }

  // "images 2-64" or "image 3" from a sorted list of the JSON's indexes.
  function imageRanges(indexes) {
    const parts = [];
    for (let i = 0; i < indexes.length;) {
      let j = i;
      while (j + 1 < indexes.length && indexes[j + 1] === indexes[j] + 1) ++j;
      parts.push(j === i ? imageNumber(indexes[i]) : imageNumber(indexes[i]) + '-' + imageNumber(indexes[j]));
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

  // "replace...": a button that picks an edited file for the entry `name`
  // (the input, input.replace-file, stays hidden), and what was picked.
  function replaceControl(name) {
    const holder = element('span', 'replace');
    const picker = element('input', 'replace-file');
    picker.type = 'file';
    picker.hidden = true;
    picker.setAttribute('aria-label', 'an edited ' + name + ' to put back');
    const button = element('button', 'replace', 'replace\u2026');
    button.type = 'button';
    button.title = 'Put an edited ' + name + ' back into the image, where d88cut took it from';
    button.addEventListener('click', () => picker.click());
    const picked = element('span', 'picked');
    picker.addEventListener('change', () => {
      if (picker.files && picker.files.length > 0) replaceFile(name, picker.files[0]);
      picker.value = '';
    });
    holder.append(button, picker, picked);
    return holder;
  }

  // One row of the list of files: its name (a download where d88cut wrote
  // the file), its verdict, its size and its checksums, each in a cell of
  // its own (a column of the list's grid), and "replace...". Every checksum
  // is a <code> of its own that never breaks: its label may go above it on
  // a narrow screen, the value stays one line.
  function fileItem(row) {
    const item = element('li', 'file ' + row.verdict.code);
    item.dataset.file = row.name;
    item.dataset.disk = row.disk;
    if (row.copy) item.dataset.image = String(row.copy.index);
    if (row.heading !== undefined) item.appendChild(element('h4', 'disk', row.heading));
    const file = row.file;
    let name;
    if (file) {
      name = element('a', 'name', file.name);
      name.href = file.url;
      name.setAttribute('download', file.name);
    } else {
      name = element('span', 'name', row.name);
    }
    const sum = element('span', 'sum');
    if (file) {
      const digest = (className, label, value) => {
        const cell = element('span', 'digest ' + className);
        cell.append(element('span', 'label', label), ' ', element('code', '', value));
        return cell;
      };
      // The comma is for the text (and a screen reader); the columns or
      // lines of the layout set the two apart.
      sum.append(digest('crc32', 'CRC-32', file.crc32), element('span', 'sep', ', '), digest('sha1', 'SHA-1', file.sha1));
    }
    item.append(name, ' ', verdictElement(row.verdict), ' ',
      element('span', 'size', file ? file.bytes.length + ' bytes' : '\u2014'), ' ', sum, ' ', replaceControl(row.name));
    return item;
  }

  // The rows of the list in d88cut's order: the files it left (a name cut
  // twice where its last copy was cut), and each file of the layouts it
  // wrote none of after the files of the image where it last gave up on it.
  // A run of rows of one disk is a group, its heading in its first row.
  function listRows(files, missing) {
    const rest = [...missing].sort((a, b) => a.copy.index - b.copy.index);
    const rows = [];
    let index = -1;
    for (const file of files) {
      if (file.copy) index = file.copy.index;
      while (rest.length > 0 && rest[0].copy.index < index) rows.push(rest.shift());
      rows.push({ name: file.name, file, copy: file.copy, verdict: file.verdict });
    }
    rows.push(...rest);
    for (const row of rows) row.disk = row.copy ? row.copy.image.kind : 'unknown';
    for (let start = 0; start < rows.length;) {
      let end = start + 1;
      while (end < rows.length && rows[end].disk === rows[start].disk) ++end;
      rows[start].heading = groupHeading(rows.slice(start, end));
      start = end;
    }
    return rows;
  }

  // "disk B, image 2: 3 files, 1 not written": the disk as d88info names
  // it, the images its files were cut from and how many there are.
  function groupHeading(rows) {
    const copy = rows[0].copy;
    const disk = copy ? copy.image.kind_text || copy.image.kind : 'not in d88info\u2019s report';
    const indexes = Array.from(new Set(rows.filter((r) => r.copy).map((r) => r.copy.index))).sort((a, b) => a - b);
    const notWritten = rows.filter((r) => !r.file).length;
    return disk + (indexes.length > 0 ? ', ' + imageRanges(indexes) : '') + ': ' + rows.length +
      (rows.length === 1 ? ' file' : ' files') + (notWritten > 0 ? ', ' + notWritten + ' not written' : '');
  }

  // Hands some bytes to the browser as a download of that name.
  function saveBytes(bytes, name, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // A download that is made when clicked: a button; `make` gives the
  // file's name and bytes, or null when there is none to give.
  function downloadButton(className, text, make) {
    const button = element('button', className, text);
    button.type = 'button';
    button.addEventListener('click', async () => {
      const made = await make();
      if (made) saveBytes(made.bytes, made.name, 'application/octet-stream');
    });
    return button;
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
      saveBytes(fflate.zipSync(entries, { level: 6 }), zipName(shown.fileName), 'application/zip');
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
      conversion: answer.conversion,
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
      for (const row of listRows(shown.files, shown.missing)) list.appendChild(fileItem(row));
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

  // One image's section: its heading, a place for d88cut's recognition
  // line, one for its map and its table of files. Made from d88info's report
  // while the cut may still run (a file of 64 images has 64 tables), and
  // completed by completeSection once the cut is in.
  function imageSection(image) {
    const section = element('section', 'image');
    section.dataset.image = String(image.index);
    const name = image.name && image.name.text !== undefined ? image.name.text : '';
    // The chain of disk sizes can find one header again and again; d88cut
    // then handles it each time, and d88info shows it once.
    const again = image.repeats && image.repeats.length > 0 ? ' (again as ' + imageRanges(image.repeats) + ')' : '';
    section.appendChild(element('h3', '', 'image ' + imageNumber(image.index) + again + ': "' + name + '", ' +
                                (image.kind_text || image.kind)));
    section.appendChild(element('p', 'recognition'));
    const bodyView = element('div', 'image-body');
    bodyView.appendChild(element('div', 'map'));
    if (image.entries && image.entries.length > 0) {
      bodyView.appendChild(fileTable(image.entries));
    }
    section.appendChild(bodyView);
    section.appendChild(element('div', 'conversion'));
    return section;
  }

  // d88cut's recognition line into an image's section, or for an image it
  // passes over a line saying so, and its map (the node svgNode made of it).
  function completeSection(section, panel, recognitionLine) {
    const recognition = section.querySelector('.recognition');
    if (recognitionLine !== undefined) {
      recognition.textContent = recognitionLine;
    } else {
      recognition.classList.add('none');
      recognition.textContent = 'unrecognised: d88cut passes over this image in silence';
    }
    section.querySelector('.map').appendChild(panel);
  }

  // The images' sections made from d88info's report into `sections` while
  // the page waits for the cut, a few at a time between the workers'
  // messages; the showing takes them as they are, and makes those it comes
  // to first.
  async function prepareSections(run, answer, sections) {
    const images = answer && answer.opened && answer.report ? answer.report.images : [];
    while (sections.length < images.length && run.stage === 'cutting' && !run.stopped && run.generation === chosen) {
      const began = performance.now();
      while (sections.length < images.length && performance.now() - began < SLICE_MS / 5) {
        sections.push(imageSection(images[sections.length]));
      }
      await nextTask();
    }
  }

  // The other format's name for a file, by what the reader took it for
  // (d88info's container, whatever its name says): a D88 image becomes a
  // raw 2D dump and a dump a D88 file.
  function otherFormat(report) {
    return report.container === 'raw_2d' ? 'D88 file' : 'raw 2D dump';
  }

  // What d88conv made of the images of one section (the image, and each
  // time its header was found again): its download, or its lines saying
  // why there is none, and what it dropped; `run` is the file's.
  function fillConversion(section, image, run) {
    const conversion = run.shown.conversion;
    const block = section.querySelector('.conversion');
    const format = otherFormat(run.shown.report);
    // A dump is one image: where d88conv refuses it (it is cut short), its
    // lines are of the whole file, and --lossy converts what it holds.
    const dump = run.shown.report.container === 'raw_2d';
    const linesOf = (index) => conversion.lines.find((l) => l.image === index);
    let refused = false;
    for (const index of [image.index].concat(image.repeats || [])) {
      const file = conversion.files.find((f) => f.image === index);
      const own = linesOf(index);
      const said = own || linesOf(-1);
      if (file) {
        const button = downloadButton('convert', 'Download as a ' + format + ': ' + file.name, () => file);
        button.dataset.download = file.name;
        block.appendChild(button);
        // What it dropped: the disk name, write protection, the order of
        // the sectors on a track.
        if (said) block.appendChild(element('pre', 'notes', said.text));
        continue;
      }
      refused = true;
      block.appendChild(element('p', 'refused', 'Not offered as a ' + format +
        (said ? '' : ': d88conv wrote nothing for it')));
      if (said) {
        // A hostile image gives thousands of lines: shown when asked for.
        const details = element('details', 'why');
        details.open = said.count <= 12;
        details.appendChild(element('summary', '', 'd88conv says why' +
          (said.count > 1 ? ' (' + said.count + ' lines)' : '')));
        details.appendChild(element('pre', 'why', said.text));
        block.appendChild(details);
      }
      // Where the image itself does not fit, d88conv --lossy converts it
      // all the same: zeros for what is missing (for a dump cut short, the
      // sectors it lacks left out).
      if (own || (dump && said)) {
        block.appendChild(downloadButton('convert lossy', dump
          ? 'Convert what it holds, without the sectors it lacks (as d88conv --lossy)'
          : 'Convert it anyway, with zeros for what does not fit (as d88conv --lossy)',
        () => lossyConversion(run, index)));
      }
    }
    block.dataset.state = refused ? 'refused' : 'ready';
  }

  // The dump d88conv --lossy writes for one image, under the name it
  // gives it, made once for the file by a run of its own; null (said in
  // the message) when there is none.
  async function lossyConversion(run, index) {
    if (!run.lossy) {
      run.lossy = runAction(run, 'Converting with losses', { job: 'convert', lossy: true });
    }
    const answer = await run.lossy;
    const file = answer && answer.files ? answer.files.find((f) => f.image === index) : undefined;
    if (!file) {
      run.lossy = null;
      if (answer) message.textContent = 'd88conv --lossy wrote nothing for image ' + imageNumber(index);
      return null;
    }
    return file;
  }

  // Runs an action on the file shown in the actions' worker, a newer
  // action ending an older one still running, with Stop offered while it
  // runs; resolves with the answer, or null when it was stopped, a newer
  // file chosen or the worker failed (said in the message).
  async function runAction(run, doing, request) {
    if (actionRunning !== null) endAction();
    const action = { run, doing, stopped: false };
    actionRunning = action;
    stop.hidden = false;
    const answer = await runJob('act', { ...request, name: run.file.name, file: run.file }, () => {});
    if (actionRunning === action) {
      actionRunning = null;
      stop.hidden = true;
    }
    if (action.stopped || run.generation !== chosen) return null;
    // Said in the message; the file stays shown (data-state stays).
    if (answer.unreadable !== undefined) {
      message.textContent = OPEN_FAILED + ' (' + (answer.edit !== undefined ? answer.edit + ': ' : run.file.name + ': ') +
        answer.unreadable + ')';
      return null;
    }
    if (answer.failure !== undefined) {
      endAction();
      message.textContent = doing + ' stopped: ' + answer.failure;
      return null;
    }
    return answer;
  }

  // Ends the action running, if any: its worker goes, a fresh one is made
  // for the next.
  function endAction() {
    if (actionRunning !== null) actionRunning.stopped = true;
    actionRunning = null;
    endWorker('act');
    stop.hidden = true;
  }

  // The name of the new image: the file's own with "-edited" before its
  // ending, which it keeps (a raw 2D dump stays one).
  function editedName(fileName) {
    const dot = fileName.lastIndexOf('.');
    return dot > 0 ? fileName.slice(0, dot) + '-edited' + fileName.slice(dot) : fileName + '-edited';
  }

  // A file picked to replace the entry `name`: noted beside it, and the new
  // image made again with every file picked.
  function replaceFile(name, file) {
    const run = current;
    if (!run || run.stage !== 'done') return;
    run.edits.set(name, file);
    const item = document.querySelector('#files > li[data-file="' + CSS.escape(name) + '"]');
    if (item) {
      const picked = item.querySelector('.picked');
      picked.replaceChildren(' \u2192 ', element('span', 'edited', file.name + ' (' + file.size + ' bytes)'), ' ');
      const undo = element('button', 'keep', 'keep the original');
      undo.type = 'button';
      undo.addEventListener('click', () => {
        run.edits.delete(name);
        picked.replaceChildren();
        makeNewImage(run);
      });
      picked.appendChild(undo);
    }
    makeNewImage(run);
  }

  // d88put with every file picked: the new image offered, or d88put's
  // refusal shown, in #new-image (its data-state: working, ready, refused;
  // empty when no file is picked).
  async function makeNewImage(run) {
    const area = document.getElementById('new-image');
    area.replaceChildren();
    if (run.edits.size === 0) {
      if (actionRunning !== null) endAction();
      delete area.dataset.state;
      delete area.dataset.files;
      return;
    }
    const edits = Array.from(run.edits, ([entry, file]) => ({ entry, file }));
    const names = edits.map((e) => e.entry).join(', ');
    // The files put, in the order picked, as d88put is given them.
    area.dataset.files = edits.map((e) => e.entry).join(' ');
    area.dataset.state = 'working';
    area.appendChild(element('h3', '', 'The image with ' + names + ' put back'));
    area.appendChild(element('p', 'none', 'd88put is putting ' + names + ' back \u2026'));
    const answer = await runAction(run, 'd88put', { job: 'put', edits });
    // A newer pick (or the original kept) has taken over.
    if (answer === null || area.dataset.state !== 'working' || run.edits.size !== edits.length ||
        edits.some((e) => run.edits.get(e.entry) !== e.file)) {
      if (answer === null && area.dataset.state === 'working') {
        area.lastChild.textContent = 'd88put was stopped: no new image.';
        area.dataset.state = 'stopped';
      }
      return;
    }
    area.lastChild.remove();
    const decoder = new TextDecoder();
    const said = (bytes) => decoder.decode(bytes).replace(/\n$/, '');
    if (answer.status === 0 && answer.image) {
      const name = editedName(run.shown.fileName);
      const image = answer.image;
      const button = downloadButton('new-image', 'Download the new image: ' + name, () => ({ name, bytes: image }));
      button.id = 'download-new-image';
      button.dataset.download = name;
      area.appendChild(button);
      area.appendChild(element('pre', 'put', said(answer.out)));
      area.dataset.state = 'ready';
    } else {
      area.appendChild(element('p', 'refused', 'd88put makes no new image:'));
      area.appendChild(element('pre', 'why', said(answer.err)));
      area.dataset.state = 'refused';
    }
  }

  // Shows the file in pieces, the summary first, then an image a piece;
  // resolves false when the run was stopped or a newer file chosen before
  // every image was shown.
  async function showAll(shown, run) {
    startSlice();
    showSummary(shown);
    // Recognition lines in image order: d88cut writes one for every image
    // it recognises, before that image's "cutting" lines.
    const recognitionLines = shown.outLines.filter((line) => !line.startsWith(CUTTING));
    let nextLine = 0;
    const images = shown.report.images;
    const view = document.getElementById('images');
    for (let i = 0; i < images.length; ++i) {
      if (!(await nextPiece(run, 'showing', i))) return false;
      // The maps come from the examination's worker as it draws them.
      while (shown.panels.list.length <= i) {
        await new Promise((resolve) => { shown.panels.wake = resolve; });
        shown.panels.wake = null;
        if (run.stopped || run.generation !== chosen) return false;
      }
      const image = images[i];
      const line = image.recognised && nextLine < recognitionLines.length ? recognitionLines[nextLine++] : undefined;
      if (shown.sections.length <= i) shown.sections.push(imageSection(image));
      completeSection(shown.sections[i], shown.panels.list[i], line);
      view.appendChild(shown.sections[i]);
    }
    return true;
  }

  // What d88conv made of each image, into its section, an image a piece
  // like the rest; false when the run was stopped or a newer file chosen
  // first.
  async function showConversions(run) {
    const images = run.shown.report.images;
    const sections = document.getElementById('images').children;
    for (let i = 0; i < images.length; ++i) {
      if (!(await nextPiece(run, 'converting', i))) return false;
      fillConversion(sections[i], images[i], run);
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

  // Ends the worker of a slot; a request it was on is answered
  // {stopped: true}.
  function endWorker(slot) {
    if (workers[slot]) workers[slot].terminate();
    workers[slot] = null;
    if (pending[slot]) pending[slot]({ stopped: true, failure: 'stopped' });
    pending[slot] = null;
  }

  // Ends the workers if they are still on a file (a newer file, or Stop);
  // idle ones stay for the next file. An action still running ends too.
  function finish() {
    if (busy) {
      for (const slot of FILE_JOBS) endWorker(slot);
    }
    if (actionRunning !== null) endAction();
    busy = false;
    stop.hidden = true;
  }

  // Runs a request (worker.js) in the worker `slot`; resolves with the
  // answer. A message that carries a file (the cut's) or maps goes to
  // `onPart` instead.
  function runJob(slot, request, onPart) {
    if (workers[slot] === null) {
      const url = URL.createObjectURL(new Blob([d88WorkerSource], { type: 'text/javascript' }));
      workers[slot] = new Worker(url);
      URL.revokeObjectURL(url);
    }
    const mine = workers[slot];
    return new Promise((resolve) => {
      pending[slot] = resolve;
      mine.onmessage = (event) => {
        const data = event.data;
        if (data.file !== undefined || data.panels !== undefined) onPart(data);
        else {
          pending[slot] = null;
          resolve(data);
        }
      };
      mine.onerror = (event) => {
        event.preventDefault();
        pending[slot] = null;
        resolve({ failure: event.message || 'the worker failed', printed: [] });
      };
      mine.postMessage(request);
    });
  }

  // A run of the files chosen (`file` null for several, to merge), now the
  // latest: the run before is stopped, and its workers end if still on it.
  function newRun(file, stage) {
    const generation = ++chosen;
    if (current) current.stopped = true;
    const run = { generation, file, stage, stopped: false, shown: null, edits: new Map(), lossy: null };
    current = run;
    finish();
    return run;
  }

  // A newer file, or Stop, took over the run.
  function stale(run) {
    return run.generation !== chosen || run.stopped;
  }

  // The page at work on a run: Stop offered, the workers busy with it.
  function showWorking(text) {
    body.dataset.state = 'working';
    message.textContent = text;
    stop.hidden = false;
    busy = true;
  }

  // d88cut's run in its worker; the downloads' URLs are made as the files
  // come, while d88info is still examining.
  function startCut(run) {
    const urls = new Map();
    return runJob('cut', { job: 'cut', name: run.file.name, file: run.file }, (part) => {
      if (stale(run)) return;
      const url = URL.createObjectURL(part.file.blob);
      blobUrls.push(url);
      urls.set(part.file.name, url);
    }).then((answer) => ({ ...answer, files: (answer.files || []).map((f) => ({ ...f, url: urls.get(f.name) })) }));
  }

  // Every worker on the file at once: d88cut's, d88info's report (its
  // images' sections made as soon as it comes), its maps and d88conv's.
  function startJobs(run) {
    const file = run.file;
    const cutting = startCut(run);
    const examining = runJob('examine', { job: 'examine', name: file.name, file }, () => {});
    const sections = [];
    examining.then((answer) => prepareSections(run, answer, sections));
    // The maps come after the maps' answer, as the worker draws them, each
    // made a node of the page as it comes, while the page waits for the
    // rest; the showing waits for each as it comes to it.
    const panels = { list: [], wake: null };
    const mapping = runJob('maps', { job: 'maps', name: file.name, file }, (part) => {
      if (stale(run)) return;
      for (const text of part.panels) panels.list.push(svgNode(text));
      if (panels.wake !== null) panels.wake();
    });
    // d88conv's answer is awaited once the images are shown.
    const conversion = runJob('convert', { job: 'convert', name: file.name, file, lossy: false }, () => {});
    return { cutting, examining, mapping, conversion, sections, panels };
  }

  // Why the answers of d88cut, d88info and its maps leave nothing to show,
  // and whether every worker must go for fresh ones (the others may still
  // be reading the file); null when the file is shown.
  function whyNotShown(file, answers) {
    const [cutAnswer, examined] = answers;
    const unreadable = answers.map((a) => a.unreadable).find((u) => u !== undefined);
    const failed = answers.find((a) => a.failure !== undefined) || null;
    if (unreadable !== undefined) return { text: OPEN_FAILED + ' (' + file.name + ': ' + unreadable + ')', fresh: true };
    if (failed !== null) {
      const said = failed.printed && failed.printed.length > 0 ? ' (' + failed.printed.join('; ') + ')' : '';
      return { text: 'd88cut stopped on ' + file.name + ': ' + failed.failure + said, fresh: true };
    }
    if (!cutAnswer.opened || !examined.opened) return { text: OPEN_FAILED + ' (' + file.name + ')', fresh: false };
    // d88cut says nothing and writes nothing; d88info says why.
    if (examined.report.images.length === 0) return { text: examined.text.split('\n')[0], fresh: false };
    return null;
  }

  // The run ends on `text`. d88conv's answer is not wanted now: its worker
  // goes, a fresh one comes for the next file; `fresh`: the others too.
  function giveUp(text, fresh) {
    endWorker('convert');
    busy = false;
    stop.hidden = true;
    if (fresh) {
      busy = true;
      finish();
    }
    fail(text);
  }

  // The files cut and the images shown, a piece at a time; false when the
  // run was stopped or a newer file chosen first.
  async function showFile(run, [cutAnswer, examined], jobs) {
    run.stage = 'showing';
    message.textContent = 'Showing ' + run.file.name + ' \u2026';
    const examination = { ...examined, panels: jobs.panels, allWritten: cutAnswer.allWritten };
    run.shown = gather(run.file.name, { ...cutAnswer, result: examination });
    run.shown.sections = jobs.sections;
    return (await showAll(run.shown, run)) && !stale(run);
  }

  // Each image in the other format, or d88conv's lines saying why not;
  // false when the run was stopped, a newer file chosen or d88conv did
  // not answer.
  async function showConversion(run, conversion) {
    run.stage = 'converting';
    run.stopSignal = new Promise((resolve) => { run.wakeOnStop = resolve; });
    run.shown.conversion = await Promise.race([conversion, run.stopSignal]);
    if (stale(run)) return false;
    const converted = run.shown.conversion;
    if (converted.files === undefined) {
      // d88conv's worker could not read the file, or stopped.
      giveUp(converted.unreadable !== undefined ? OPEN_FAILED + ' (' + run.file.name + ': ' + converted.unreadable + ')'
        : 'd88conv stopped on ' + run.file.name + ': ' + converted.failure, false);
      return false;
    }
    return showConversions(run);
  }

  // The run is done, `started` its start: the time it took is the page's
  // to read, and the maps off screen are drawn while it is idle.
  function showDone(run, started) {
    busy = false; // every worker is done: the maps' has sent its last map
    stop.hidden = true;
    run.stage = 'done';
    message.textContent = '';
    body.dataset.elapsedMs = String(Math.round(performance.now() - started));
    body.dataset.state = 'done';
    drawRest(run);
  }

  // Processes one file; `keepMerge` when it is the disk d88merge made of
  // the files chosen, whose lines stay shown above it. The workers start
  // first, and the page of the file before is cleared while they read it.
  async function process(file, keepMerge) {
    const run = newRun(file, 'cutting');
    const started = performance.now();
    const jobs = startJobs(run);
    clear(keepMerge);
    showWorking('Cutting ' + file.name + ' \u2026');
    const answers = await Promise.all([jobs.cutting, jobs.examining, jobs.mapping]);
    if (stale(run)) return;
    const why = whyNotShown(file, answers);
    if (why !== null) {
      giveUp(why.text, why.fresh);
      return;
    }
    if (!(await showFile(run, answers, jobs))) return;
    if (!(await showConversion(run, jobs.conversion))) return;
    showDone(run, started);
  }

  // Several files chosen at once: d88merge's run over them in a worker of
  // its own, in #merge (its data-state: working, then ready, refused or
  // stopped), its merged disk offered there with its lines, and then shown
  // as a file chosen alone.
  async function mergeFiles(files) {
    const run = newRun(null, 'merging');
    const merging = runJob('merge', { job: 'merge', files }, () => {});
    clear(false);
    const area = document.getElementById('merge');
    const names = files.map((f) => f.name).join(', ');
    area.dataset.state = 'working';
    area.appendChild(element('h3', '', 'd88merge of the ' + files.length + ' files chosen: ' + names));
    area.appendChild(element('p', 'none', 'd88merge is merging the copies of each disk \u2026'));
    showWorking('Merging ' + files.length + ' files \u2026');
    const answer = await merging;
    if (stale(run)) return;
    // The merge's worker is done; the others are idle for the merged disk.
    busy = false;
    stop.hidden = true;
    area.lastChild.remove();
    if (answer.unreadable !== undefined || answer.failure !== undefined) {
      endWorker('merge');
      area.dataset.state = 'refused';
      area.appendChild(element('p', 'refused', 'd88merge did not run.'));
      fail(answer.unreadable !== undefined ? OPEN_FAILED + ' (' + answer.name + ': ' + answer.unreadable + ')'
        : 'd88merge stopped: ' + answer.failure);
      return;
    }
    const decoder = new TextDecoder();
    const said = (bytes) => decoder.decode(bytes).replace(/\n$/, '');
    const lines = () => [element('pre', 'out', said(answer.out)), element('pre', 'err', said(answer.err))];
    if (answer.image === null) {
      area.dataset.state = 'refused';
      area.appendChild(element('p', 'refused', 'd88merge writes no merged disk:'));
      area.append(...lines());
      fail('d88merge makes no disk of the ' + files.length + ' files chosen.');
      return;
    }
    const merged = new File([answer.image], answer.merged, { type: 'application/octet-stream' });
    const button = downloadButton('merged', 'Download the merged disk: ' + merged.name, () => ({
      name: merged.name, bytes: answer.image,
    }));
    button.id = 'download-merged';
    button.dataset.download = merged.name;
    area.appendChild(button);
    area.append(...lines());
    area.dataset.state = 'ready';
    await process(merged, true);
  }

  function start(files) {
    (files.length > 1 ? mergeFiles(files) : process(files[0], false)).catch((error) => {
      finish();
      fail('d88cut stopped: ' + (error && error.message ? error.message : String(error)));
    });
  }

  stop.addEventListener('click', () => {
    const run = current;
    if (actionRunning !== null) {
      const action = actionRunning;
      endAction();
      message.textContent = 'Stopped: ' + action.doing + ' did not finish.';
      if (!run || run.stage === 'done') return;
    }
    if (run && run.wakeOnStop) run.wakeOnStop(null);
    // The showing may be waiting for a map from the worker that goes now.
    if (run && run.shown && run.shown.panels.wake) run.shown.panels.wake();
    finish();
    if (!run || run.stage === 'done' || run.stopped) return;
    run.stopped = true;
    if (run.stage === 'merging') {
      const area = document.getElementById('merge');
      area.dataset.state = 'stopped';
      area.lastChild.textContent = 'd88merge was stopped: no merged disk.';
      fail('Stopped: nothing was merged.');
      return;
    }
    if (run.stage === 'converting') {
      fail('Stopped: the images are not offered in the other format.');
      return;
    }
    if (run.stage !== 'showing') {
      fail('Stopped: nothing was cut.');
      return;
    }
    // The files are cut and offered above; the rest of the images is not shown.
    const shownCount = document.getElementById('images').children.length;
    const rest = run.shown.report.images.slice(shownCount).map((image) => image.index);
    fail('Stopped: ' + (rest.length > 0 ? 'the tables and sector maps of ' + imageRanges(rest) + ' are not shown.'
      : 'everything was shown.'));
  });

  input.addEventListener('change', () => {
    if (input.files && input.files.length > 0) start(Array.from(input.files));
  });
  // A file (or several, to merge) dropped anywhere on the page.
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => body.classList.remove('dragging'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    body.classList.remove('dragging');
    const files = event.dataTransfer && event.dataTransfer.files;
    if (files && files.length > 0) start(Array.from(files));
  });
})();
