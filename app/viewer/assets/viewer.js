// The Edgetally viewer: the traces, count bubbles and frames table of one analyzer run, drawn on a
// canvas from what the program's local server answers. Every request asks only for what the view
// or the table page shows; the server sizes its answers by pixel columns and rows.
'use strict';

(function () {
  const token = decodeURIComponent(location.hash.slice(1));

  // Layout in CSS pixels, as in analyzer-host's pictures.
  const PLOT_LEFT = 170;
  const PLOT_RIGHT_MARGIN = 24;
  const AXIS_Y = 36;
  const LANES_TOP = 46;
  const LANE_HEIGHT = 72;
  const BUBBLE_TOP = 8;
  const BUBBLE_HEIGHT = 20;
  const HIGH_Y = 38;
  const LOW_Y = 62;
  const BUBBLE_PADDING = 6;
  const MIN_TICK_SPACING = 80;
  const MAX_PIXELS_PER_SAMPLE = 40; // the deepest zoom: one sample 40 pixels wide
  const ROW_HEIGHT = 22;
  const MAX_SPACER = 1 << 24; // a scroll height every browser handles

  const COLOURS = {
    background: '#15171c', plot: '#1c1f26', text: '#e8eaed', dim: '#9aa0a6', grid: '#2e323b',
    laneLine: '#2a2d35', trigger: '#D55E00', bubbleFill: '#0072B2', bubbleEdge: '#56B4E9',
    bubbleText: '#ffffff', cursor: '#F0E442', centre: 'rgba(232, 234, 237, 0.25)',
  };
  const TRACE_COLOURS = ['#56B4E9', '#E69F00', '#009E73', '#F0E442', '#CC79A7', '#D55E00'];
  const SANS = '"DejaVu Sans", Helvetica, Arial, sans-serif';
  const MONO = '"DejaVu Sans Mono", Menlo, Consolas, monospace';

  const $ = (id) => document.getElementById(id);
  const canvas = $('canvas');
  const context = canvas.getContext('2d');

  const state = {
    info: null,
    radix: null,
    view: { start: 0, end: 1 }, // samples, fractional; [start, end)
    follow: true,               // the view keeps the whole capture as it grows
    traces: [],                 // per lane: { start, end, level, steps }
    spans: [],                  // per lane: bubbles, or null for a lane without them
    drawn: [],                  // the bubbles of the last drawing: { lane, first, last, x0, x1, text }
    centreFrame: -1,
    cursor: null,               // { x, sample, frame }
    tableFirst: 0,
    rows: [],
    pending: 0,                 // requests in flight
    scheduled: false,
    generation: 0,
    error: null,
  };

  class RequestError extends Error {}

  // Counted in `pending` until its answer is read whole: the callers go on in the same turn, so
  // a page with nothing pending has drawn everything it asked for.
  async function json(name, params) {
    const query = new URLSearchParams(params || {});
    state.pending += 1;
    try {
      const response = await fetch(`/api/${name}?${query}`, { headers: { 'X-Viewer-Token': token } });
      if (!response.ok) throw new RequestError(`${name}: ${(await response.text()).trim()}`);
      return await response.json();
    } finally {
      state.pending -= 1;
    }
  }
  function report(error) {
    state.error = String(error.message || error);
    $('status').textContent = state.error;
  }

  // --- geometry --------------------------------------------------------------------------

  function plotWidth() {
    return Math.max(100, Math.floor(canvas.clientWidth - PLOT_LEFT - PLOT_RIGHT_MARGIN));
  }
  function span() {
    return state.view.end - state.view.start;
  }
  function xOf(sample) {
    return PLOT_LEFT + (sample - state.view.start) * plotWidth() / span();
  }
  function sampleAt(x) {
    return state.view.start + (x - PLOT_LEFT) * span() / plotWidth();
  }
  function length() {
    return state.info ? state.info.length : 0;
  }
  function minSpan() {
    return Math.max(1, plotWidth() / MAX_PIXELS_PER_SAMPLE);
  }
  // The requested samples: whole ones, within what is published.
  function requestRange() {
    const start = Math.max(0, Math.floor(state.view.start));
    const end = Math.min(length(), Math.ceil(state.view.end));
    return { start, end: Math.max(end, start + 1) };
  }

  function setView(start, end, options) {
    // As deep as MAX_PIXELS_PER_SAMPLE, as far out as the whole capture; the centre stays in the
    // capture, so that any frame can be centred, the first and last ones too.
    const total = Math.max(1, length());
    const width = Math.min(Math.max(end - start, minSpan()), Math.max(total, minSpan()));
    let from = start + (end - start - width) / 2;
    if (width >= total) from = 0;
    else from = Math.min(Math.max(from, -width / 2), total - width / 2);
    state.view = { start: from, end: from + width };
    state.follow = from === 0 && width >= total;
    refresh(options || {});
  }
  function wholeCapture() {
    setView(0, Math.max(1, length()), { showCentre: true });
  }

  // --- time texts ------------------------------------------------------------------------

  const UNITS = [[0, 's'], [-3, 'ms'], [-6, 'µs'], [-9, 'ns'], [-12, 'ps']];
  function unitFor(seconds) {
    for (const [exponent, name] of UNITS) if (Math.abs(seconds) >= 10 ** exponent) return [exponent, name];
    return UNITS[UNITS.length - 1];
  }
  function timeText(sample, digits) {
    const info = state.info;
    if (!info.rate) return `${Math.round(sample - info.trigger)}`;
    const seconds = (sample - info.trigger) / info.rate;
    const [exponent, name] = unitFor(seconds === 0 ? 1 / info.rate : seconds);
    const value = seconds / 10 ** exponent;
    return `${trimNumber(value.toFixed(digits === undefined ? 3 : digits))} ${name}`;
  }
  function trimNumber(text) {
    return text.includes('.') ? text.replace(/0+$/, '').replace(/\.$/, '') : text;
  }

  // Marks at the multiples of a round step (1, 2 or 5 times a power of ten) of the time from the
  // trigger, far enough apart for their labels.
  function ticks(width) {
    const info = state.info;
    const rate = info.rate || 1;
    const secondsPerPixel = span() / width / rate;
    const startTime = (state.view.start - info.trigger) / rate;
    const endTime = (state.view.end - info.trigger) / rate;
    context.font = `11px ${MONO}`;
    for (let exponent = -15; exponent <= 20; exponent++) {
      for (const digit of [1, 2, 5]) {
        const step = digit * 10 ** exponent;
        if (!info.rate && step < 1) continue;
        const pixels = step / secondsPerPixel;
        if (pixels < MIN_TICK_SPACING) continue;
        const unit = info.rate ? unitFor(Math.max(Math.abs(startTime), Math.abs(endTime), step))[0] : 0;
        const decimals = Math.max(0, unit - exponent);
        const marks = [];
        for (let m = Math.ceil(startTime / step); m * step <= endTime; m++) {
          const time = m * step;
          const label = info.rate
            ? `${trimNumber((time / 10 ** unit).toFixed(decimals))} ${UNITS.find((u) => u[0] === unit)[1]}`
            : `${Math.round(time)}`;
          marks.push({ x: (time - startTime) / secondsPerPixel, label });
        }
        const widest = Math.max(0, ...marks.map((mark) => context.measureText(mark.label).width));
        if (widest + 8 <= pixels) return marks;
      }
    }
    return [];
  }

  // --- data ------------------------------------------------------------------------------

  // Asks for the traces and bubbles of the view; answers to an older view are dropped.
  function refresh(options) {
    state.refreshOptions = Object.assign(state.refreshOptions || {}, options);
    if (state.scheduled) return;
    state.scheduled = true;
    requestAnimationFrame(() => {
      state.scheduled = false;
      const todo = state.refreshOptions;
      state.refreshOptions = {};
      load(todo).catch(report);
      draw();
    });
  }

  async function load(options) {
    if (!state.info || state.info.lanes.length === 0) return;
    const generation = ++state.generation;
    const { start, end } = requestRange();
    const columns = plotWidth();
    const radix = state.radix;
    const lanes = state.info.lanes;
    const traceAnswers = lanes.map((lane, index) =>
      json('trace', { lane: index, start, end, columns }));
    const spanAnswers = lanes.map((lane, index) => lane.bubbles
      ? json('frames', { lane: index, start, end, columns, radix })
      : Promise.resolve(null));
    const centre = Math.floor((state.view.start + state.view.end) / 2);
    const centreAnswer = json('at', { sample: Math.max(0, Math.min(centre, length() - 1)), radix });
    const traces = await Promise.all(traceAnswers);
    const spans = await Promise.all(spanAnswers);
    const at = await centreAnswer;
    if (generation !== state.generation) return;
    state.traces = traces;
    state.spans = spans.map((answer) => answer && answer.spans);
    // A frame gone to keeps its mark, even where it shares its boundary sample with the next.
    const centreFrame = options.frame !== undefined ? options.frame : at.index;
    const frameChanged = centreFrame !== state.centreFrame;
    state.centreFrame = centreFrame;
    draw();
    if (options.showCentre || (frameChanged && !options.keepTable)) showRow(state.centreFrame);
    else renderRows();
  }

  async function poll() {
    try {
      const info = await json('info');
      const before = state.info;
      state.info = info;
      if (!before) {
        state.radix = info.radix;
        $('radix').value = info.radix;
        $('title').textContent = info.title || info.analyzer;
        document.title = `${info.analyzer}: ${info.capture}`;
        state.view = { start: 0, end: Math.max(1, info.length) };
      }
      showStatus();
      const grew = !before || before.length !== info.length || before.frames !== info.frames ||
        JSON.stringify(before.lanes) !== JSON.stringify(info.lanes);
      if (grew) {
        if (state.follow) state.view = { start: 0, end: Math.max(1, info.length) };
        refresh({ keepTable: true });
        updateTable();
      }
      const live = !info.finished || info.running;
      setTimeout(poll, live ? 300 : 2000);
    } catch (error) {
      report(error);
      setTimeout(poll, 2000);
    }
  }

  function showStatus() {
    const info = state.info;
    let rate = 'no rate';
    if (info.rate) {
      const prefix = Math.min(3, Math.floor(Math.log10(info.rate) / 3 + 1e-9));
      rate = `${trimNumber((info.rate / 1000 ** prefix).toFixed(3))} ${['Hz', 'kHz', 'MHz', 'GHz'][prefix]}`;
    }
    const live = !info.finished ? 'live: reading · ' : info.running ? 'live: analysing · ' : '';
    $('status').textContent = `${live}${info.capture} · ${info.length} samples at ${rate} · ` +
      `${info.frames} frames · time from the trigger at sample ${info.trigger}`;
  }

  // --- drawing ---------------------------------------------------------------------------

  function draw() {
    const ratio = window.devicePixelRatio || 1;
    const width = canvas.clientWidth;
    const lanes = state.info ? state.info.lanes : [];
    const height = Math.max(canvas.clientHeight, LANES_TOP + LANE_HEIGHT * lanes.length + 16);
    if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
      canvas.width = Math.round(width * ratio);
      canvas.height = Math.round(height * ratio);
    }
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    context.fillStyle = COLOURS.background;
    context.fillRect(0, 0, width, height);
    state.drawn = [];
    if (!state.info) return;
    const plotW = plotWidth();
    const lanesBottom = LANES_TOP + LANE_HEIGHT * lanes.length;
    context.fillStyle = COLOURS.plot;
    context.fillRect(PLOT_LEFT, AXIS_Y, plotW, lanesBottom - AXIS_Y);

    drawAxis(plotW, lanesBottom);
    context.save();
    lanes.forEach((lane, index) => {
      const top = LANES_TOP + LANE_HEIGHT * index;
      const colour = TRACE_COLOURS[index % TRACE_COLOURS.length];
      if (index + 1 < lanes.length) {
        context.strokeStyle = COLOURS.laneLine;
        context.beginPath();
        context.moveTo(0, top + LANE_HEIGHT + 0.5);
        context.lineTo(width, top + LANE_HEIGHT + 0.5);
        context.stroke();
      }
      context.fillStyle = colour;
      context.font = `bold 13px ${SANS}`;
      context.fillText(fit(lane.label, PLOT_LEFT - 28), 16, top + HIGH_Y + 6);
      context.fillStyle = COLOURS.dim;
      context.font = `11px ${SANS}`;
      context.fillText(fit(lane.name, PLOT_LEFT - 28), 16, top + LOW_Y);
      context.save();
      context.beginPath();
      context.rect(PLOT_LEFT, top, plotW, LANE_HEIGHT);
      context.clip();
      if (state.traces[index]) drawTrace(state.traces[index], top, colour, plotW);
      if (state.spans[index]) drawBubbles(state.spans[index], index, top, plotW);
      context.restore();
    });
    context.restore();

    const info = state.info;
    const clip = (x) => x >= PLOT_LEFT && x <= PLOT_LEFT + plotW;
    const triggerX = xOf(info.trigger);
    if (clip(triggerX)) {
      context.strokeStyle = COLOURS.trigger;
      context.setLineDash([5, 4]);
      context.lineWidth = 1.5;
      context.beginPath();
      context.moveTo(triggerX, AXIS_Y);
      context.lineTo(triggerX, lanesBottom);
      context.stroke();
      context.setLineDash([]);
      context.lineWidth = 1;
    }
    // The view's centre, whose frame the table marks.
    context.strokeStyle = COLOURS.centre;
    context.beginPath();
    context.moveTo(PLOT_LEFT + plotW / 2 + 0.5, AXIS_Y);
    context.lineTo(PLOT_LEFT + plotW / 2 + 0.5, lanesBottom);
    context.stroke();
    if (state.cursor && clip(state.cursor.x)) {
      context.strokeStyle = COLOURS.cursor;
      context.beginPath();
      context.moveTo(Math.round(state.cursor.x) + 0.5, AXIS_Y);
      context.lineTo(Math.round(state.cursor.x) + 0.5, lanesBottom);
      context.stroke();
    }
  }

  function fit(text, width) {
    if (context.measureText(text).width <= width) return text;
    let cut = text;
    while (cut.length > 0 && context.measureText(cut + '…').width > width) cut = cut.slice(0, -1);
    return cut + '…';
  }

  function drawAxis(plotW, lanesBottom) {
    const marks = ticks(plotW);
    context.strokeStyle = COLOURS.grid;
    context.beginPath();
    for (const mark of marks) {
      context.moveTo(PLOT_LEFT + Math.round(mark.x) + 0.5, AXIS_Y);
      context.lineTo(PLOT_LEFT + Math.round(mark.x) + 0.5, lanesBottom);
    }
    context.stroke();
    context.strokeStyle = COLOURS.dim;
    context.beginPath();
    context.moveTo(PLOT_LEFT, AXIS_Y + 0.5);
    context.lineTo(PLOT_LEFT + plotW, AXIS_Y + 0.5);
    for (const mark of marks) {
      context.moveTo(PLOT_LEFT + Math.round(mark.x) + 0.5, AXIS_Y);
      context.lineTo(PLOT_LEFT + Math.round(mark.x) + 0.5, AXIS_Y - 6);
    }
    context.stroke();
    context.fillStyle = COLOURS.dim;
    context.font = `11px ${MONO}`;
    context.textAlign = 'center';
    for (const mark of marks) context.fillText(mark.label, PLOT_LEFT + mark.x, AXIS_Y - 10);
    context.textAlign = 'left';
    context.font = `11px ${SANS}`;
    context.fillText(state.info.rate ? 'time from trigger' : 'samples from trigger', 16, AXIS_Y - 10);
  }

  function drawTrace(trace, top, colour, plotW) {
    const high = top + HIGH_Y;
    const low = top + LOW_Y;
    const y = (level) => (level ? high : low);
    const left = Math.max(PLOT_LEFT, xOf(trace.start));
    const right = Math.min(PLOT_LEFT + plotW, xOf(trace.end));
    let level = trace.level === 1;
    context.strokeStyle = colour;
    context.fillStyle = colour;
    context.lineWidth = 1.5;
    context.lineJoin = 'round';
    context.beginPath();
    context.moveTo(left, y(level));
    for (const [start, end, transitions] of trace.steps) {
      const x0 = xOf(start);
      if (transitions === 1) {
        context.lineTo(x0, y(level));
        level = !level;
        context.lineTo(x0, y(level));
      } else {
        const x1 = Math.max(xOf(end), x0 + 1);
        context.lineTo(x0, y(level));
        context.globalAlpha = 0.45;
        context.fillRect(x0, high, x1 - x0, low - high);
        context.globalAlpha = 1;
        if (transitions % 2 === 1) level = !level;
        context.moveTo(x1, y(level));
      }
    }
    context.lineTo(right, y(level));
    context.stroke();
    context.lineWidth = 1;
  }

  function drawBubbles(spans, laneIndex, laneTop, plotW) {
    const top = laneTop + BUBBLE_TOP;
    context.font = `11px ${MONO}`;
    context.textAlign = 'center';
    context.textBaseline = 'middle';
    for (const [first, last, start, end, texts] of spans) {
      const x0 = Math.max(xOf(start), PLOT_LEFT - 2);
      const x1 = Math.min(Math.max(xOf(end), xOf(start) + 1), PLOT_LEFT + plotW + 2);
      const inset = x1 - x0 >= 4 ? 0.5 : 0;
      context.fillStyle = COLOURS.bubbleFill;
      context.strokeStyle = COLOURS.bubbleEdge;
      context.beginPath();
      const width = x1 - x0 - 2 * inset;
      if (width >= 8 && context.roundRect) context.roundRect(x0 + inset, top, width, BUBBLE_HEIGHT, 3);
      else context.rect(x0 + inset, top, width, BUBBLE_HEIGHT);
      context.fill();
      context.stroke();
      let shown = '';
      for (const text of texts) {
        if (context.measureText(text).width <= x1 - x0 - BUBBLE_PADDING) {
          shown = text;
          break;
        }
      }
      if (shown) {
        context.fillStyle = COLOURS.bubbleText;
        context.fillText(shown, (x0 + x1) / 2, top + BUBBLE_HEIGHT / 2 + 1);
      }
      state.drawn.push({ lane: laneIndex, first, last, x0, x1, text: shown });
    }
    context.textAlign = 'left';
    context.textBaseline = 'alphabetic';
  }

  // --- pointer: zoom, pan, cursor ---------------------------------------------------------

  let drag = null;
  canvas.addEventListener('wheel', (event) => {
    event.preventDefault();
    if (!state.info) return;
    const lines = event.deltaMode === 1 ? 16 : event.deltaMode === 2 ? 400 : 1;
    const factor = Math.exp(event.deltaY * lines * 0.002);
    const x = Math.min(Math.max(event.offsetX, PLOT_LEFT), PLOT_LEFT + plotWidth());
    const anchor = sampleAt(x);
    const width = Math.min(Math.max(span() * factor, minSpan()), Math.max(length(), minSpan()));
    const start = anchor - (x - PLOT_LEFT) * width / plotWidth();
    setView(start, start + width);
    moveCursor(event.offsetX);
  }, { passive: false });

  canvas.addEventListener('mousedown', (event) => {
    if (event.button !== 0) return;
    drag = { x: event.clientX, view: Object.assign({}, state.view) };
    canvas.classList.add('dragging');
  });
  window.addEventListener('mousemove', (event) => {
    if (drag) {
      const shift = (event.clientX - drag.x) * (drag.view.end - drag.view.start) / plotWidth();
      setView(drag.view.start - shift, drag.view.end - shift);
    }
    if (event.target === canvas) moveCursor(event.offsetX);
  });
  window.addEventListener('mouseup', () => {
    drag = null;
    canvas.classList.remove('dragging');
  });
  canvas.addEventListener('mouseleave', () => {
    state.cursor = null;
    $('cursor-label').hidden = true;
    draw();
  });

  // The time under the pointer and the frame there; one request at a time, the latest wins.
  let cursorAsking = false;
  function moveCursor(x) {
    if (!state.info || x < PLOT_LEFT || x > PLOT_LEFT + plotWidth()) {
      state.cursor = null;
      $('cursor-label').hidden = true;
      draw();
      return;
    }
    const sample = sampleAt(x);
    state.cursor = Object.assign(state.cursor || {}, { x, sample });
    showCursor();
    draw();
    if (cursorAsking) return;
    cursorAsking = true;
    const asked = Math.floor(sample);
    json('at', { sample: Math.max(0, asked), radix: state.radix }).then((at) => {
      cursorAsking = false;
      if (!state.cursor) return;
      state.cursor.frame = at.index >= 0 && asked >= at.start && asked <= at.end ? at : null;
      state.cursor.frameSample = asked;
      showCursor();
      if (Math.floor(state.cursor.sample) !== asked) moveCursor(state.cursor.x);
    }).catch((error) => {
      cursorAsking = false;
      report(error);
    });
  }
  function showCursor() {
    const label = $('cursor-label');
    const cursor = state.cursor;
    const sample = Math.floor(cursor.sample);
    let text = `${timeText(cursor.sample, 4)} · sample ${sample}`;
    if (cursor.frame && cursor.frameSample === sample) text += ` · frame ${cursor.frame.index}: ${cursor.frame.texts[0] || ''}`;
    label.textContent = text;
    label.hidden = false;
    const x = cursor.x + 8;
    label.style.left = `${Math.min(x, canvas.clientWidth - label.offsetWidth - 4)}px`;
  }

  // --- the frames table ------------------------------------------------------------------

  const scroller = $('rows-scroll');
  const spacer = $('rows-spacer');
  const rowsBox = $('rows');

  function visibleRows() {
    return Math.max(1, Math.floor(scroller.clientHeight / ROW_HEIGHT));
  }
  function frames() {
    return state.info ? state.info.frames : 0;
  }
  function spacerHeight() {
    return Math.min(frames() * ROW_HEIGHT, MAX_SPACER);
  }
  function lastFirstRow() {
    return Math.max(0, frames() - visibleRows());
  }
  // The scroll bar maps onto the rows in proportion, so that any number of frames fits.
  function firstRowOfScroll() {
    const room = spacerHeight() - scroller.clientHeight;
    if (room <= 0) return 0;
    return Math.round(scroller.scrollTop / room * lastFirstRow());
  }
  function scrollOfFirstRow(first) {
    const room = spacerHeight() - scroller.clientHeight;
    if (room <= 0 || lastFirstRow() === 0) return 0;
    return first / lastFirstRow() * room;
  }

  let tableGeneration = 0;
  async function updateTable() {
    spacer.style.height = `${spacerHeight()}px`;
    const first = Math.min(state.tableFirst, lastFirstRow());
    const generation = ++tableGeneration;
    const answer = await json('rows', { first, count: visibleRows() + 1, radix: state.radix });
    if (generation !== tableGeneration) return;
    state.rows = answer.rows;
    renderRows();
  }
  function renderRows() {
    rowsBox.style.top = `${scroller.scrollTop}px`;
    rowsBox.replaceChildren(...state.rows.map(([index, start, end, texts]) => {
      const row = document.createElement('div');
      row.className = index === state.centreFrame ? 'row current' : 'row';
      row.dataset.index = index;
      for (const [name, text] of [['index', `${index}`], ['time', timeText(start, 6)], ['text', texts[0] || '']]) {
        const cell = document.createElement('span');
        cell.className = name;
        cell.textContent = text;
        row.appendChild(cell);
      }
      row.addEventListener('click', () => goToFrame(index, start, end));
      return row;
    }));
  }
  scroller.addEventListener('scroll', () => {
    if (state.settingScroll) {
      state.settingScroll = false;
    } else {
      state.tableFirst = firstRowOfScroll();
    }
    rowsBox.style.top = `${scroller.scrollTop}px`;
    updateTable().catch(report);
  });
  scroller.addEventListener('wheel', (event) => {
    // A notch moves three rows, however many frames the bar stands for.
    event.preventDefault();
    const rows = Math.sign(event.deltaY) * Math.max(1, Math.round(Math.abs(event.deltaY) / ROW_HEIGHT));
    scrollToRow(Math.min(Math.max(0, state.tableFirst + rows), lastFirstRow()));
  }, { passive: false });

  function scrollToRow(first) {
    state.tableFirst = first;
    spacer.style.height = `${spacerHeight()}px`;
    const top = scrollOfFirstRow(first);
    if (Math.abs(scroller.scrollTop - top) >= 1) {
      state.settingScroll = true;
      scroller.scrollTop = top;
    }
    updateTable().catch(report);
  }
  // Brings row `index` into the table's page (a third down) unless it shows already.
  function showRow(index) {
    if (index < 0) return renderRows();
    const rows = visibleRows();
    if (index >= state.tableFirst && index < state.tableFirst + rows) return renderRows();
    scrollToRow(Math.min(Math.max(0, index - Math.floor(rows / 3)), lastFirstRow()));
  }

  // Centres the view on a frame, zooming in so that it is at least an eighth of the view (and
  // out so that all of it shows).
  function goToFrame(index, start, end) {
    const width = end + 1 - start;
    let viewWidth = span();
    if (width * 8 < viewWidth) viewWidth = width * 8;
    if (width * 1.2 > viewWidth) viewWidth = width * 1.2;
    const centre = start + width / 2;
    state.centreFrame = index;
    setView(centre - viewWidth / 2, centre + viewWidth / 2, { showCentre: true, frame: index });
    renderRows();
  }

  // --- search ----------------------------------------------------------------------------

  let searching = 0;
  $('search').addEventListener('submit', (event) => {
    event.preventDefault();
    search($('search-value').value.trim()).catch(report);
  });
  async function search(value) {
    const status = $('search-status');
    if (value === '') return;
    const job = ++searching;
    const begin = state.centreFrame + 1;
    let from = begin;
    let wrapped = false;
    for (;;) {
      status.textContent = `looking for ${value} from frame ${from}…`;
      const answer = await json('search', { value, from, radix: state.radix });
      if (job !== searching) return;
      if (answer.found >= 0 && (!wrapped || answer.found < begin)) {
        const at = await json('rows', { first: answer.found, count: 1, radix: state.radix });
        const [index, start, end] = at.rows[0];
        status.textContent = `frame ${index} reads ${value}${wrapped ? ' (from the top)' : ''}`;
        goToFrame(index, start, end);
        return;
      }
      from = answer.next;
      if (wrapped && from >= begin) break;
      if (answer.finished) {
        if (wrapped || begin === 0) break;
        wrapped = true;
        from = 0;
      }
    }
    status.textContent = `no frame reads ${value}`;
  }

  // --- buttons ---------------------------------------------------------------------------

  $('radix').addEventListener('change', () => {
    state.radix = $('radix').value;
    refresh({ keepTable: true });
    updateTable().catch(report);
  });
  $('whole').addEventListener('click', wholeCapture);

  // Downloads are links the browser follows itself, so that a large export streams to disk; the
  // token goes in the query here, as a link cannot carry a header.
  function downloadLink(id, name, params) {
    $(id).addEventListener('click', () => {
      const query = new URLSearchParams(Object.assign(params(), { token }));
      $(id).href = `/api/${name}?${query}`;
    });
  }
  downloadLink('download-export', 'export', () => ({ radix: state.radix }));
  downloadLink('download-svg', 'svg', () => {
    const { start, end } = requestRange();
    const width = Math.min(8192, Math.max(300, canvas.clientWidth));
    return { start, end, width, radix: state.radix };
  });

  window.addEventListener('resize', () => {
    refresh({ keepTable: true });
    updateTable().catch(report);
  });

  // For tests and the console: the state, and whether everything asked for has come.
  window.edgetally = {
    state,
    setView: (start, end) => setView(start, end),
    goToFrame,
    xOf,
    plotLeft: PLOT_LEFT,
    plotWidth,
    idle: () => state.pending === 0 && !state.scheduled,
  };

  if (!token) {
    $('status').textContent = 'this page needs the token: open the URL analyzer-host printed';
    return;
  }
  poll();
})();
