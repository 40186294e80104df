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
  const LANE_HEIGHT = 72; // a lane's first height; its lower edge can be dragged
  const MIN_LANE_HEIGHT = 40;
  const MAX_LANE_HEIGHT = 400;
  const BUBBLE_TOP = 8;
  const BUBBLE_HEIGHT = 20;
  const HIGH_Y = 38;
  const LOW_Y = 62;
  const BUBBLE_PADDING = 6;
  const MIN_TICK_SPACING = 80;
  const MAX_PIXELS_PER_SAMPLE = 40; // the deepest zoom: one sample 40 pixels wide
  const ROW_HEIGHT = 22;
  const MAX_SPACER = 1 << 24; // a scroll height every browser handles

  // Dark, or light when the system asks for it (the stylesheet follows the same setting).
  const DARK = {
    background: '#15171c', plot: '#1c1f26', text: '#e8eaed', dim: '#9aa0a6', grid: '#2e323b',
    laneLine: '#2a2d35', trigger: '#D55E00', bubbleFill: '#0072B2', bubbleEdge: '#56B4E9',
    bubbleText: '#ffffff', cursor: '#F0E442', centre: 'rgba(232, 234, 237, 0.25)',
    marker: '#CC79A7', selection: 'rgba(86, 180, 233, 0.2)',
    traces: ['#56B4E9', '#E69F00', '#009E73', '#F0E442', '#CC79A7', '#D55E00'],
  };
  const LIGHT = {
    background: '#f6f7f9', plot: '#ffffff', text: '#1f2328', dim: '#5f6670', grid: '#e3e6ea',
    laneLine: '#d0d4da', trigger: '#D55E00', bubbleFill: '#0072B2', bubbleEdge: '#005a8c',
    bubbleText: '#ffffff', cursor: '#9a7d00', centre: 'rgba(31, 35, 40, 0.25)',
    marker: '#a8377f', selection: 'rgba(0, 114, 178, 0.15)',
    traces: ['#0072B2', '#C17D00', '#00795a', '#8a7a00', '#a8377f', '#D55E00'],
  };
  const lightScheme = window.matchMedia ? window.matchMedia('(prefers-color-scheme: light)') : null;
  let COLOURS = lightScheme && lightScheme.matches ? LIGHT : DARK;
  if (lightScheme) {
    lightScheme.addEventListener('change', () => {
      COLOURS = lightScheme.matches ? LIGHT : DARK;
      draw();
    });
  }
  const SNAP_PIXELS = 12; // a marker snaps to an edge this close to the pointer
  const WHEEL_ZOOM = 0.009; // per pixel of wheel: a notch of 100 zooms by 2.5
  const STEP_BURST_MS = 150; // wheel steps closer than this are one burst: the table waits for its end
  const SANS = '"DejaVu Sans", Helvetica, Arial, sans-serif';
  const MONO = '"DejaVu Sans Mono", Menlo, Consolas, monospace';

  const $ = (id) => document.getElementById(id);
  const canvas = $('canvas');
  const plot = $('plot');
  const context = canvas.getContext('2d');

  const state = {
    info: null,
    radix: null,
    view: { start: 0, end: 1 }, // samples, fractional; [start, end)
    follow: true,               // the view keeps the whole capture as it grows
    added: [],                  // the capture's channels added as lanes: { index, name, path }
    heights: {},                // lane key to its height, once the user has dragged it
    traces: [],                 // per lane: { start, end, level, steps }
    spans: [],                  // per lane: bubbles, or null for a lane without them
    drawn: [],                  // the bubbles of the last drawing: { lane, first, last, x0, x1, text }
    centreFrame: -1,
    cursor: null,               // { x, sample, frame }
    markers: [],                // up to two, at sample boundaries: [A, B]
    measurement: null,          // the server's measure answer for the markers
    snap: false,                // the toggle; holding S snaps too
    snapHeld: false,
    selection: null,            // a span being dragged out on the time axis: [x0, x1]
    gone: false,                // the program no longer answers
    rateSeen: null,             // { time, length }: for the samples per second of a live capture
    since: Date.now(),
    lastStep: 0,                // when the wheel last stepped
    stepAt: 0,                  // the same, on the page's clock
    stepTimes: [],              // ms from a wheel step to the drawing of its answers
    tableFirst: 0,
    rows: [],
    pending: 0,                 // requests in flight
    scheduled: false,           // a refresh's requests are to go after this turn
    drawScheduled: false,       // the view as it moved waits for the screen's next frame
    generation: 0,
    answered: 0,                // the generation whose answers were drawn last
    rowDue: false,              // the centre's row waits for the answers on their way
    error: null,
  };

  class RequestError extends Error {}
  class ConnectionError extends Error {} // no answer at all: the server may be gone

  // Counted in `pending` until its answer is read whole: the callers go on in the same turn, so
  // a page with nothing pending has drawn everything it asked for.
  async function json(name, params) {
    const query = new URLSearchParams(params || {});
    state.pending += 1;
    try {
      let response;
      try {
        response = await fetch(`/api/${name}?${query}`, { headers: { 'X-Viewer-Token': token } });
      } catch (error) {
        throw new ConnectionError(`${name}: no answer from analyzer-host`);
      }
      if (!response.ok) throw new RequestError(`${name}: ${(await response.text()).trim()}`);
      return await response.json();
    } finally {
      state.pending -= 1;
    }
  }
  function report(error) {
    if (error instanceof ConnectionError) return confirmGone();
    state.error = String(error.message || error);
    $('status').textContent = state.error;
  }
  // One request left unanswered could be a connection refused for a moment; a second one,
  // half a second later, that gets no answer either means the program has ended.
  let confirming = false;
  function confirmGone() {
    if (state.gone || confirming) return;
    confirming = true;
    setTimeout(() => {
      fetch('/api/info', { headers: { 'X-Viewer-Token': token } })
        .then(() => { confirming = false; })
        .catch(() => programGone());
    }, 500);
  }
  // The server is gone with the program: what the page shows is all it will have.
  function programGone() {
    state.gone = true;
    searching += 1;
    document.body.classList.add('gone');
    const banner = $('banner');
    banner.className = 'gone';
    banner.textContent = 'analyzer-host has ended: this page shows what it last had and cannot ' +
      'ask for more. Run analyzer-host --view again and open the URL it prints.';
  }

  // --- geometry --------------------------------------------------------------------------

  // The lanes drawn: the analyzer's first, then the channels the user added. A lane asks the
  // server for its trace with `query`.
  function lanes() {
    if (!state.info) return [];
    const own = state.info.lanes.map((lane, index) => Object.assign({}, lane,
      { key: `lane${index}`, query: { lane: index } }));
    const added = state.added.map((channel) => ({
      label: channel.name, name: channel.path, bubbles: false, added: true,
      key: `channel${channel.index}`, query: { channel: channel.index },
    }));
    return own.concat(added);
  }
  function laneHeight(lane) {
    return state.heights[lane.key] || LANE_HEIGHT;
  }
  // Each lane's top and height, and where the lanes end.
  function layout() {
    const rows = [];
    let top = LANES_TOP;
    for (const lane of lanes()) {
      const height = laneHeight(lane);
      rows.push({ lane, top, height });
      top += height;
    }
    return { rows, bottom: top };
  }
  // The lane under the height y, the nearest one above or below the lanes; -1 without lanes.
  function laneAt(y) {
    const { rows } = layout();
    for (let i = 0; i < rows.length; i++) if (y < rows[i].top + rows[i].height) return i;
    return rows.length - 1;
  }
  function lanesBottom() {
    return layout().bottom;
  }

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
    if (state.gone) return; // there is no one to ask for the data of another view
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

  // Asks for the traces and bubbles of the view; answers to an older view are dropped. The
  // requests go at once, after the events of this turn (a wheel step does not wait for the next
  // frame of the screen); the view as it moved is drawn on that frame, the answers when they come.
  // A move after the requests went asks again at once, not only after that frame: else the view
  // it makes would be shown with the answers to the one before.
  function refresh(options) {
    state.refreshOptions = Object.assign(state.refreshOptions || {}, options);
    if (state.scheduled) return;
    state.scheduled = true;
    setTimeout(() => {
      state.scheduled = false;
      const todo = state.refreshOptions;
      state.refreshOptions = {};
      load(todo).catch(report);
      if (state.drawScheduled) return;
      state.drawScheduled = true;
      requestAnimationFrame(() => {
        state.drawScheduled = false;
        draw();
      });
    }, 0);
  }

  async function load(options) {
    const shown = lanes();
    if (shown.length === 0) return;
    const generation = ++state.generation;
    const step = state.stepAt;
    const { start, end } = requestRange();
    const columns = plotWidth();
    const radix = state.radix;
    const traceAnswers = shown.map((lane) =>
      json('trace', Object.assign({ start, end, columns }, lane.query)));
    const spanAnswers = shown.map((lane) => lane.bubbles
      ? json('frames', { lane: lane.query.lane, start, end, columns, radix })
      : Promise.resolve(null));
    const centre = Math.floor((state.view.start + state.view.end) / 2);
    const centreAnswer = json('at', { sample: Math.max(0, Math.min(centre, length() - 1)), radix });
    const traces = await Promise.all(traceAnswers);
    const spans = await Promise.all(spanAnswers);
    const at = await centreAnswer;
    if (generation !== state.generation) return;
    state.answered = generation;
    state.traces = traces;
    state.spans = spans.map((answer) => answer && answer.spans);
    // A frame gone to keeps its mark, even where it shares its boundary sample with the next.
    const centreFrame = options.frame !== undefined ? options.frame : at.index;
    const frameChanged = centreFrame !== state.centreFrame;
    state.centreFrame = centreFrame;
    draw();
    if (step !== state.stepDrawn) {
      state.stepDrawn = step;
      state.stepTimes.push(performance.now() - step);
      if (state.stepTimes.length > 100) state.stepTimes.shift();
    }
    if (options.showCentre || (frameChanged && !options.keepTable) || state.rowDue) showRowSoon();
    else renderRows();
  }

  async function poll() {
    if (state.gone) return;
    try {
      const info = await json('info');
      if (info.waiting) {
        // The program listens before the capture's first sample (a pipe, a device).
        $('banner').className = 'connecting';
        $('banner').textContent = 'waiting for the capture…';
        $('status').textContent = 'waiting for the capture';
        setTimeout(poll, 300);
        return;
      }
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
      showBanner(before);
      const grew = !before || before.length !== info.length || before.frames !== info.frames ||
        JSON.stringify(before.lanes) !== JSON.stringify(info.lanes);
      if (grew) {
        if (state.follow) {
          state.view = { start: 0, end: Math.max(1, info.length) };
        } else if (before && before.length > 0 && state.view.end >= before.length &&
                   info.length > before.length) {
          // At the end of a live capture: keep the zoom and go on with the newest samples.
          const width = span();
          state.view = { start: info.length - width, end: info.length };
        }
        // A table at its last page stays there as frames come.
        const atLastRow = before && state.tableFirst > 0 &&
          state.tableFirst >= Math.max(0, before.frames - visibleRows());
        if (atLastRow) state.tableFirst = lastFirstRow();
        refresh({ keepTable: true });
        if (atLastRow) scrollToRow(lastFirstRow());
        else updateTable();
        if (state.markers.length === 2) measure();
      }
      const live = !info.finished || info.running;
      setTimeout(poll, live ? 300 : 2000);
    } catch (error) {
      report(error);
      if (!state.gone) setTimeout(poll, 2000);
    }
  }

  function showBanner(before) {
    const info = state.info;
    const banner = $('banner');
    const now = Date.now();
    let text;
    let kind;
    if (info.stoppedByUser) {
      kind = 'stopped';
      text = info.running
        ? `stopped by the user: the capture ended at ${info.length} samples, the analysis goes on · ` +
          `${info.frames} frames so far`
        : `stopped by the user: ${info.length} samples, ${info.frames} frames`;
    } else if (!info.finished) {
      kind = 'live';
      // Samples per second over the last few seconds of polls.
      const seen = state.rateSeen;
      if (!seen || now - seen.time > 3000 || info.length < seen.length) {
        if (seen && now - seen.time > 0) state.perSecond = (info.length - seen.length) * 1000 / (now - seen.time);
        state.rateSeen = { time: now, length: info.length };
      } else if (before && state.perSecond === undefined && now > seen.time) {
        state.perSecond = (info.length - seen.length) * 1000 / (now - seen.time);
      }
      const rate = state.perSecond === undefined ? '…' : countText(state.perSecond);
      text = `live: reading the capture · ${rate} samples/s · ${elapsedText(now - state.since)} ` +
        `since this page opened · ${info.length} samples, ${info.frames} frames so far`;
    } else if (info.running) {
      kind = 'live';
      text = `live: the capture is read, the analysis goes on · ${info.frames} frames so far`;
    } else if (info.state === 'stopped') {
      kind = 'stopped';
      text = `stopped by the user: the analysis holds ${info.frames} frames of ${info.length} samples`;
    } else if (info.state === 'failed') {
      kind = 'failed';
      text = `the analysis failed: the page shows the ${info.frames} frames it made`;
    } else {
      kind = 'finished';
      text = `finished: ${info.length} samples, ${info.frames} frames`;
    }
    banner.className = kind;
    banner.textContent = text;
    const empty = $('empty');
    empty.hidden = info.length > 0;
    empty.textContent = info.finished ? 'The capture holds no samples.' : 'Waiting for the first samples…';
  }
  function countText(value) {
    if (value >= 1e9) return `${trimNumber((value / 1e9).toFixed(2))} G`;
    if (value >= 1e6) return `${trimNumber((value / 1e6).toFixed(2))} M`;
    if (value >= 1e3) return `${trimNumber((value / 1e3).toFixed(2))} k`;
    return `${Math.round(value)}`;
  }
  function elapsedText(ms) {
    const seconds = Math.floor(ms / 1000);
    if (seconds < 60) return `${seconds} s`;
    const minutes = Math.floor(seconds / 60);
    if (minutes < 60) return `${minutes} min ${seconds % 60} s`;
    return `${Math.floor(minutes / 60)} h ${minutes % 60} min`;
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
    const { rows, bottom } = layout();
    // The plot fills the window; lanes beyond its height scroll it.
    const height = Math.max(plot.clientHeight, bottom + 16);
    if (canvas.style.height !== `${height}px`) canvas.style.height = `${height}px`;
    if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
      canvas.width = Math.round(width * ratio);
      canvas.height = Math.round(height * ratio);
    }
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    context.fillStyle = COLOURS.background;
    context.fillRect(0, 0, width, height);
    state.drawn = [];
    if (!state.info || state.info.length === 0) return; // the page says why instead
    const plotW = plotWidth();
    const lanesBottom = bottom;
    context.fillStyle = COLOURS.plot;
    context.fillRect(PLOT_LEFT, AXIS_Y, plotW, lanesBottom - AXIS_Y);

    drawAxis(plotW, lanesBottom);
    context.save();
    rows.forEach(({ lane, top, height: laneH }, index) => {
      const colour = COLOURS.traces[index % COLOURS.traces.length];
      const { high, low } = levels(top, laneH);
      if (index + 1 < rows.length) {
        context.strokeStyle = COLOURS.laneLine;
        context.beginPath();
        context.moveTo(0, top + laneH + 0.5);
        context.lineTo(width, top + laneH + 0.5);
        context.stroke();
      }
      // The handle that resizes the lane.
      context.fillStyle = COLOURS.grid;
      context.fillRect(PLOT_LEFT / 2 - 12, top + laneH - 3, 24, 2);
      context.fillStyle = colour;
      context.font = `bold 13px ${SANS}`;
      context.fillText(fit(lane.label, PLOT_LEFT - 28), 16, high + 6);
      context.fillStyle = COLOURS.dim;
      context.font = `11px ${SANS}`;
      context.fillText(fit(lane.name || '', PLOT_LEFT - 28), 16, low);
      context.save();
      context.beginPath();
      context.rect(PLOT_LEFT, top, plotW, laneH);
      context.clip();
      if (state.traces[index]) drawTrace(state.traces[index], high, low, colour, plotW);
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
    drawMarkers(lanesBottom, clip);
    if (state.selection) {
      const [a, b] = state.selection;
      context.fillStyle = COLOURS.selection;
      context.fillRect(Math.min(a, b), AXIS_Y, Math.abs(b - a), lanesBottom - AXIS_Y);
    }
    if (state.cursor && clip(state.cursor.x)) {
      context.strokeStyle = COLOURS.cursor;
      context.beginPath();
      context.moveTo(Math.round(state.cursor.x) + 0.5, AXIS_Y);
      context.lineTo(Math.round(state.cursor.x) + 0.5, lanesBottom);
      context.stroke();
    }
  }

  // The markers as lines with their names and times below the lanes, clear of the axis labels.
  function drawMarkers(lanesBottom, clip) {
    context.font = `11px ${MONO}`;
    state.markers.forEach((marker, index) => {
      const x = xOf(marker);
      if (!clip(x)) return;
      context.strokeStyle = COLOURS.marker;
      context.lineWidth = 1.5;
      context.beginPath();
      context.moveTo(Math.round(x) + 0.5, AXIS_Y);
      context.lineTo(Math.round(x) + 0.5, lanesBottom + 6);
      context.stroke();
      context.lineWidth = 1;
      context.fillStyle = COLOURS.marker;
      const label = `${'AB'[index]} ${timeText(marker, 6)}`;
      const width = context.measureText(label).width;
      const left = Math.min(Math.max(x - width / 2, PLOT_LEFT), PLOT_LEFT + plotWidth() - width);
      context.fillText(label, left, lanesBottom + 18);
    });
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

  // The heights of a lane's high and low levels: as at the first height, the low level going
  // down with the lane's lower edge.
  function levels(top, height) {
    const low = top + height - (LANE_HEIGHT - LOW_Y);
    return { high: Math.min(top + HIGH_Y, low - 24), low };
  }

  function drawTrace(trace, high, low, colour, plotW) {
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
    // One path for all the bubbles, filled and stroked once: a wide view holds hundreds.
    context.fillStyle = COLOURS.bubbleFill;
    context.strokeStyle = COLOURS.bubbleEdge;
    context.beginPath();
    const placed = [];
    for (const [first, last, start, end, texts] of spans) {
      const x0 = Math.max(xOf(start), PLOT_LEFT - 2);
      const x1 = Math.min(Math.max(xOf(end), xOf(start) + 1), PLOT_LEFT + plotW + 2);
      const inset = x1 - x0 >= 4 ? 0.5 : 0;
      const width = x1 - x0 - 2 * inset;
      context.moveTo(x0 + inset + width, top);
      if (width >= 8 && context.roundRect) context.roundRect(x0 + inset, top, width, BUBBLE_HEIGHT, 3);
      else context.rect(x0 + inset, top, width, BUBBLE_HEIGHT);
      placed.push([first, last, x0, x1, texts]);
    }
    context.fill();
    context.stroke();
    context.fillStyle = COLOURS.bubbleText;
    for (const [first, last, x0, x1, texts] of placed) {
      let shown = '';
      for (const text of texts) {
        if (context.measureText(text).width <= x1 - x0 - BUBBLE_PADDING) {
          shown = text;
          break;
        }
      }
      if (shown) context.fillText(shown, (x0 + x1) / 2, top + BUBBLE_HEIGHT / 2 + 1);
      state.drawn.push({ lane: laneIndex, first, last, x0, x1, text: shown });
    }
    context.textAlign = 'left';
    context.textBaseline = 'alphabetic';
  }

  // --- pointer: zoom, pan, cursor ---------------------------------------------------------

  let drag = null;
  // Zooms by `factor` keeping the sample under pixel `x` where it is.
  function zoomAbout(x, factor) {
    if (!state.info) return;
    x = Math.min(Math.max(x, PLOT_LEFT), PLOT_LEFT + plotWidth());
    const anchor = sampleAt(x);
    const width = Math.min(Math.max(span() * factor, minSpan()), Math.max(length(), minSpan()));
    const start = anchor - (x - PLOT_LEFT) * width / plotWidth();
    setView(start, start + width);
  }
  function zoomKey(factor) {
    zoomAbout(state.cursor ? state.cursor.x : PLOT_LEFT + plotWidth() / 2, factor);
  }
  function panBy(pixels) {
    const shift = pixels * span() / plotWidth();
    setView(state.view.start + shift, state.view.end + shift);
  }
  function centreOn(sample, options) {
    const width = span();
    setView(sample - width / 2, sample + width / 2, options);
  }

  canvas.addEventListener('wheel', (event) => {
    event.preventDefault();
    if (!state.info) return;
    state.lastStep = Date.now();
    state.stepAt = performance.now();
    const lines = event.deltaMode === 1 ? 16 : event.deltaMode === 2 ? 400 : 1;
    // Sideways wheels and shift with the wheel pan; the wheel alone zooms about the pointer.
    if (event.shiftKey || Math.abs(event.deltaX) > Math.abs(event.deltaY)) {
      panBy((Math.abs(event.deltaX) > Math.abs(event.deltaY) ? event.deltaX : event.deltaY) * lines);
    } else {
      zoomAbout(event.offsetX, Math.exp(event.deltaY * lines * WHEEL_ZOOM));
    }
    moveCursor(event.offsetX, event.offsetY);
  }, { passive: false });

  // The sample boundary a marker goes to for the pointer at (x, y): the nearest one, or with
  // snapping the nearest single edge of the lane under the pointer within SNAP_PIXELS.
  function markerAt(x, y) {
    let sample = Math.min(Math.max(Math.round(sampleAt(x)), 0), length());
    if ((state.snap || state.snapHeld) && lanes().length > 0) {
      const trace = state.traces[laneAt(y)];
      let best = SNAP_PIXELS + 1;
      for (const [start, , transitions] of trace ? trace.steps : []) {
        const distance = Math.abs(xOf(start) - x);
        if (transitions === 1 && distance < best) {
          best = distance;
          sample = start;
        }
      }
    }
    return sample;
  }
  function markerNear(x) {
    for (let i = state.markers.length - 1; i >= 0; i--) {
      if (Math.abs(xOf(state.markers[i]) - x) <= 4) return i;
    }
    return -1;
  }
  function setMarkers(markers) {
    state.markers = markers;
    draw();
    measure();
  }
  // With snapping, marker `index` goes to the nearest edge of the lane under (x, y), asked of the
  // server: exact also where the drawing merges edges into a band.
  async function snapMarker(index, x, y) {
    const shown = lanes();
    if (!(state.snap || state.snapHeld) || shown.length === 0) return;
    const lane = shown[laneAt(y)].query;
    const sample = Math.max(0, Math.round(sampleAt(x)));
    const [before, after] = await Promise.all([
      json('edge', Object.assign({ sample: sample + 1, dir: 'previous' }, lane)),
      json('edge', Object.assign({ sample, dir: 'next' }, lane)),
    ]);
    let best = -1;
    let distance = SNAP_PIXELS + 1;
    for (const edge of [before.sample, after.sample]) {
      if (edge >= 0 && Math.abs(xOf(edge) - x) < distance) {
        distance = Math.abs(xOf(edge) - x);
        best = edge;
      }
    }
    if (best < 0 || index >= state.markers.length) return;
    const markers = state.markers.slice();
    markers[index] = best;
    setMarkers(markers);
  }

  canvas.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !state.info) return;
    const edge = edgeAt(event.offsetX, event.offsetY);
    if (edge) {
      resizing = { key: edge.lane.key, y: event.clientY, height: edge.height,
        min: edge.lane.bubbles ? LANE_HEIGHT : MIN_LANE_HEIGHT };
      event.preventDefault();
      return;
    }
    const onAxis = event.offsetY < AXIS_Y + 2 && event.offsetX >= PLOT_LEFT;
    drag = {
      x: event.clientX, offsetX: event.offsetX, moved: false, shift: event.shiftKey,
      view: Object.assign({}, state.view), axis: onAxis,
      marker: onAxis ? -1 : markerNear(event.offsetX),
    };
    canvas.classList.add('dragging');
  });
  // The lower edge of a lane, in the labels' column, is its handle: dragged, it sets its height.
  let resizing = null;
  function edgeAt(x, y) {
    if (x >= PLOT_LEFT) return null;
    return layout().rows.find((row) => Math.abs(row.top + row.height - y) <= 4) || null;
  }
  window.addEventListener('mousemove', (event) => {
    if (resizing) {
      const height = Math.round(Math.min(Math.max(resizing.height + event.clientY - resizing.y,
        resizing.min), MAX_LANE_HEIGHT));
      if (height !== laneHeight({ key: resizing.key })) {
        state.heights[resizing.key] = height;
        draw();
      }
      return;
    }
    if (event.target === canvas) {
      canvas.classList.toggle('resize', !drag && !!edgeAt(event.offsetX, event.offsetY));
    }
    if (drag) {
      if (Math.abs(event.clientX - drag.x) > 3) drag.moved = true;
      const x = drag.offsetX + event.clientX - drag.x;
      if (!drag.moved) {
        // A click, so far.
      } else if (drag.axis) {
        state.selection = [drag.offsetX, Math.min(Math.max(x, PLOT_LEFT), PLOT_LEFT + plotWidth())];
        draw();
      } else if (drag.marker >= 0) {
        const markers = state.markers.slice();
        markers[drag.marker] = markerAt(x, event.offsetY);
        state.markers = markers;
        draw();
        measureSoon();
      } else {
        const shift = (event.clientX - drag.x) * (drag.view.end - drag.view.start) / plotWidth();
        setView(drag.view.start - shift, drag.view.end - shift);
      }
    }
    if (event.target === canvas) moveCursor(event.offsetX, event.offsetY);
  });
  window.addEventListener('mouseup', (event) => {
    if (resizing) {
      resizing = null;
      if (state.markers.length > 0) showReadout();
      return;
    }
    const done = drag;
    drag = null;
    canvas.classList.remove('dragging');
    if (!done) return;
    if (done.axis && done.moved && state.selection) {
      const [a, b] = state.selection;
      state.selection = null;
      if (Math.abs(b - a) >= 2) setView(sampleAt(Math.min(a, b)), sampleAt(Math.max(a, b)));
      else draw();
    } else if (done.marker >= 0 && done.moved) {
      measure();
      snapMarker(done.marker, done.offsetX + event.clientX - done.x, event.offsetY).catch(report);
    } else if (!done.moved && event.target === canvas && done.offsetX >= PLOT_LEFT &&
               done.offsetX <= PLOT_LEFT + plotWidth() && !done.axis) {
      // A click places A; a second click, or shift-click, places B; a click with both starts anew.
      const at = markerAt(done.offsetX, event.offsetY);
      if ((done.shift || state.markers.length === 1) && state.markers.length >= 1) {
        setMarkers([state.markers[0], at]);
      } else {
        setMarkers([at]);
      }
      snapMarker(state.markers.length - 1, done.offsetX, event.offsetY).catch(report);
    }
  });

  // What lies between the markers, from the server: exact counts, not pixels. One request at a
  // time; a marker moved meanwhile asks again when the answer is in.
  let measuring = false;
  let measureAgain = false;
  function measureSoon() {
    if (measuring) measureAgain = true;
    else measure();
  }
  function measure() {
    if (state.markers.length < 2 || state.gone) {
      state.measurement = null;
      showReadout();
      return;
    }
    const [a, b] = state.markers;
    const start = Math.min(a, b);
    const end = Math.max(a, b);
    measuring = true;
    json('measure', { start, end }).then((answer) => {
      measuring = false;
      const [x, y] = state.markers;
      if (state.markers.length === 2 && Math.min(x, y) === answer.start && Math.max(x, y) === answer.end) {
        state.measurement = answer;
      }
      showReadout();
      if (measureAgain) {
        measureAgain = false;
        measure();
      }
    }).catch((error) => {
      measuring = false;
      report(error);
    });
  }
  function showReadout() {
    const readout = $('readout');
    if (!state.info || state.markers.length === 0) {
      readout.hidden = true;
      return;
    }
    const lanes = state.info.lanes;
    readout.style.left = `${PLOT_LEFT}px`;
    readout.style.top = `${lanesBottom() + 52}px`;
    const [a, b] = state.markers;
    const lines = [`A ${timeText(a, 6)} (sample ${a})` + (b === undefined ? ' · click again for B' : ` · B ${timeText(b, 6)} (sample ${b})`)];
    const m = state.measurement;
    if (m && state.markers.length === 2) {
      const times = state.info.rate ? `Δt ${m.duration} · 1/Δt ${m.frequency} · ` : '';
      lines.push(`${times}${m.samples} samples (${m.start} to ${m.end})`);
      m.edges.forEach((edges, index) => {
        const label = lanes[index] ? `${lanes[index].label} (${edges.name})` : edges.name;
        lines.push(`${label}: ${edges.rising} rising, ${edges.falling} falling`);
      });
      const count = (c) => (c.frame < 0 ? 'none' : `${c.value} (frame ${c.frame})`);
      lines.push(`${m.frames} frames start here · count ${count(m.atStart)} at ${m.start}, ` +
        `${count(m.atEnd)} at ${m.end} · difference ${m.difference}`);
    } else if (state.markers.length === 2) {
      lines.push('measuring…');
    }
    lines.push('Esc clears the markers');
    readout.textContent = lines.join('\n');
    readout.hidden = false;
  }

  canvas.addEventListener('mouseleave', () => {
    state.cursor = null;
    if (state.selection && !drag) state.selection = null;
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
    // Below the lanes and the markers' times, clear of the axis labels.
    label.style.top = `${lanesBottom() + 24}px`;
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
  // One unit per column, with the decimals that tell one sample from the next: the times in the
  // unit of the capture's span from the trigger, the lengths in the unit of one sample.
  function columnUnit(seconds) {
    const info = state.info;
    if (!info || !info.rate) return { name: 'samples', perSample: 1, decimals: 0 };
    const [exponent, name] = unitFor(seconds);
    const perSample = 1 / info.rate / 10 ** exponent;
    const decimals = Math.min(9, Math.max(0, Math.ceil(-Math.log10(perSample) - 1e-9)));
    return { name, perSample, decimals };
  }
  function tableUnits() {
    const info = state.info;
    const rate = info && info.rate ? info.rate : 1;
    const far = info ? Math.max(info.trigger, Math.max(1, info.length) - info.trigger) / rate : 1;
    return { time: columnUnit(far), length: columnUnit(info && info.rate ? 1 / info.rate : 1) };
  }
  function renderHead() {
    const { time, length: span } = tableUnits();
    $('head-start').textContent = `start (${time.name})`;
    $('head-end').textContent = `end (${time.name})`;
    $('head-length').textContent = `length (${span.name})`;
  }
  function renderRows() {
    rowsBox.style.top = `${scroller.scrollTop}px`;
    const { time, length: span } = tableUnits();
    const trigger = state.info ? state.info.trigger : 0;
    const at = (sample) => ((sample - trigger) * time.perSample).toFixed(time.decimals);
    renderHead();
    rowsBox.replaceChildren(...state.rows.map(([index, start, end, texts]) => {
      const row = document.createElement('div');
      row.className = index === state.centreFrame ? 'row current' : 'row';
      row.dataset.index = index;
      const cells = [['index', `${index}`], ['time', at(start)], ['time', at(end)],
        ['length', ((end - start) * span.perSample).toFixed(span.decimals)], ['text', texts[0] || '']];
      for (const [name, text] of cells) {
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
    rowsBox.style.top = `${scroller.scrollTop}px`;
    // A scroll of our own (scrollToRow) has asked for its page already.
    if (state.settingScroll) {
      state.settingScroll = false;
      return;
    }
    state.tableFirst = firstRowOfScroll();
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
  // The centre frame's row, once a burst of wheel steps is over: the table's page is asked for
  // once, not at every step.
  let tableTimer = null;
  function showRowSoon() {
    const quiet = Date.now() - state.lastStep;
    if (!(quiet < STEP_BURST_MS)) {
      // Answers to a newer view are on their way, slower than the burst: its centre is the row to
      // show, once they are drawn, and the table's page is asked for once.
      if (state.answered !== state.generation) {
        state.rowDue = true;
        return renderRows();
      }
      state.rowDue = false;
      return showRow(state.centreFrame);
    }
    renderRows();
    clearTimeout(tableTimer);
    tableTimer = setTimeout(() => {
      tableTimer = null;
      showRowSoon();
    }, STEP_BURST_MS - quiet);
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
  $('search-previous').addEventListener('click', () => {
    searchBack($('search-value').value.trim()).catch(report);
  });
  // Back from the frame before the centre's, a page of frames at a time, each page searched
  // forwards: the last match on a page is the previous one. Goes round from the end once.
  async function searchBack(value) {
    const status = $('search-status');
    if (value === '' || state.gone) return;
    const job = ++searching;
    const before = state.centreFrame < 0 ? frames() : state.centreFrame;
    // [low, high) ranges from `before` back to 0, then from the end back to past `before`;
    // small near the start, four times larger each, so that a near match costs few requests and
    // a far one few pages.
    const pages = [];
    let size = 64;
    const grow = () => { const now = size; size = Math.min(size * 4, 100000); return now; };
    for (let high = before, step = grow(); high > 0; high -= step, step = grow()) {
      pages.push([Math.max(0, high - step), high, false]);
    }
    size = 64;
    for (let high = frames(), step = grow(); high > before + 1; high -= step, step = grow()) {
      pages.push([Math.max(before + 1, high - step), high, true]);
    }
    for (const [low, high, wrapped] of pages) {
      status.textContent = `looking for ${value} back from frame ${high - 1}…`;
      let from = low;
      let last = -1;
      while (from < high) {
        const answer = await json('search', { value, from, radix: state.radix });
        if (job !== searching) return;
        if (answer.found >= 0 && answer.found < high) {
          last = answer.found;
          from = answer.found + 1;
        } else if (answer.found < 0 && !answer.finished && answer.next < high) {
          from = answer.next;
        } else {
          break;
        }
      }
      if (last >= 0) {
        const at = await json('rows', { first: last, count: 1, radix: state.radix });
        const [index, start, end] = at.rows[0];
        status.textContent = `frame ${index} reads ${value}${wrapped ? ' (from the end)' : ''}`;
        goToFrame(index, start, end);
        return;
      }
    }
    status.textContent = `no frame reads ${value}`;
  }
  async function search(value) {
    const status = $('search-status');
    if (value === '' || state.gone) return;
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
    // A message about a value written in the old radix would mislead.
    searching += 1;
    $('search-status').textContent = '';
    refresh({ keepTable: true });
    updateTable().catch(report);
  });
  $('whole').addEventListener('click', wholeCapture);
  $('zoom-in').addEventListener('click', () => zoomAbout(PLOT_LEFT + plotWidth() / 2, 0.5));
  $('zoom-out').addEventListener('click', () => zoomAbout(PLOT_LEFT + plotWidth() / 2, 2));
  $('snap').addEventListener('click', () => {
    state.snap = !state.snap;
    $('snap').setAttribute('aria-pressed', String(state.snap));
  });
  $('keys').addEventListener('click', () => { $('help').hidden = !$('help').hidden; });

  // --- keys ------------------------------------------------------------------------------

  async function stepEdge(dir) {
    if (!state.info || state.info.lanes.length === 0) return;
    // The clock: the lane the bubbles are drawn over, else the first.
    const lane = Math.max(0, state.info.lanes.findIndex((l) => l.bubbles));
    const centre = Math.floor((state.view.start + state.view.end) / 2);
    const answer = await json('edge', { lane, sample: Math.max(0, centre), dir });
    if (answer.sample >= 0) centreOn(answer.sample);
  }
  async function stepFrame(delta) {
    const index = state.centreFrame + delta;
    if (index < 0 || index >= frames()) return;
    const at = await json('rows', { first: index, count: 1, radix: state.radix });
    if (at.rows.length === 0) return;
    const [i, start, end] = at.rows[0];
    goToFrame(i, start, end);
  }
  function openGoto() {
    const form = $('goto');
    form.hidden = false;
    $('goto-status').textContent = '';
    $('goto-value').value = '';
    $('goto-value').focus();
  }
  function closeGoto() {
    $('goto').hidden = true;
    $('goto-value').blur();
  }
  const TIME_UNITS = { s: 0, ms: 3, us: 6, 'µs': 6, ns: 9, ps: 12 };
  $('goto').addEventListener('submit', (event) => {
    event.preventDefault();
    const text = $('goto-value').value.trim();
    const status = $('goto-status');
    const info = state.info;
    let match;
    if ((match = /^(?:#|frame\s*)(\d+)$/i.exec(text))) {
      const index = Number(match[1]);
      if (index >= frames()) {
        status.textContent = `there are ${frames()} frames, 0 to ${frames() - 1}`;
        return;
      }
      json('rows', { first: index, count: 1, radix: state.radix }).then((at) => {
        const [i, start, end] = at.rows[0];
        closeGoto();
        goToFrame(i, start, end);
      }).catch(report);
      return;
    }
    let sample;
    if ((match = /^([-+]?\d+(?:\.\d*)?|[-+]?\.\d+)\s*(s|ms|us|µs|ns|ps)$/.exec(text))) {
      if (!info.rate) {
        status.textContent = 'this capture has no sample rate: give a sample number';
        return;
      }
      sample = info.trigger + Number(match[1]) / 10 ** TIME_UNITS[match[2]] * info.rate;
    } else if (/^\d+$/.test(text)) {
      sample = Number(text);
    } else {
      status.textContent = 'a time with a unit (2.5ms, -3us), a sample (1200) or a frame (#42)';
      return;
    }
    if (sample < 0 || sample > length()) {
      status.textContent = `that is outside the capture (samples 0 to ${length()})`;
      return;
    }
    closeGoto();
    centreOn(sample);
  });

  window.addEventListener('keydown', (event) => {
    const inField = event.target.closest && event.target.closest('input, select, textarea');
    if (event.key === 'Escape') {
      if (!$('goto').hidden) closeGoto();
      else if (!$('help').hidden) $('help').hidden = true;
      else if (!$('chooser').hidden) toggleChooser();
      else if (!inField) setMarkers([]);
      return;
    }
    if (inField || event.ctrlKey || event.metaKey || event.altKey || !state.info) return;
    const keys = {
      '+': () => zoomKey(0.5), '=': () => zoomKey(0.5), '-': () => zoomKey(2),
      f: wholeCapture, Home: wholeCapture,
      ArrowLeft: () => panBy(-plotWidth() / 10), ArrowRight: () => panBy(plotWidth() / 10),
      PageUp: () => panBy(-plotWidth() * 0.9), PageDown: () => panBy(plotWidth() * 0.9),
      '[': () => stepEdge('previous').catch(report), ']': () => stepEdge('next').catch(report),
      n: () => stepFrame(1).catch(report), N: () => stepFrame(-1).catch(report),
      g: openGoto, c: toggleChooser, '?': () => { $('help').hidden = !$('help').hidden; },
      s: () => { state.snapHeld = true; }, S: () => { state.snapHeld = true; },
    };
    const action = keys[event.key];
    if (!action) return;
    event.preventDefault();
    action();
  });
  window.addEventListener('keyup', (event) => {
    if (event.key === 's' || event.key === 'S') state.snapHeld = false;
  });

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

  // --- the channel chooser ---------------------------------------------------------------

  // The server lists the matches (a bounded number of them); the latest search wins.
  let choosing = 0;
  async function listChannels() {
    const asked = ++choosing;
    const match = $('chooser-search').value.trim();
    const answer = await json('channels', { match });
    if (asked !== choosing) return;
    const own = new Set(state.info ? state.info.lanes.map((lane) => lane.name) : []);
    const list = $('chooser-list');
    list.textContent = '';
    for (const channel of answer.channels) {
      const item = document.createElement('li');
      item.dataset.index = channel.index;
      const name = document.createElement('span');
      name.className = 'name';
      name.textContent = channel.path || channel.name;
      name.title = channel.path || channel.name;
      item.appendChild(name);
      const added = state.added.some((c) => c.index === channel.index);
      if (own.has(channel.name)) {
        item.appendChild(note("the analyzer's"));
      } else if (!channel.kept) {
        item.appendChild(note(`not kept: --view-channels ${channel.name}`));
      } else {
        const button = document.createElement('button');
        button.type = 'button';
        button.textContent = added ? 'Remove' : 'Add';
        button.addEventListener('click', () => toggleChannel(channel));
        item.appendChild(button);
      }
      list.appendChild(item);
    }
    const shown = answer.channels.length;
    $('chooser-status').textContent = answer.matches > shown
      ? `${shown} of ${answer.matches} matches shown (of ${answer.total} channels): search for more`
      : `${answer.matches} of ${answer.total} channels`;
  }
  function note(text) {
    const span = document.createElement('span');
    span.className = 'note';
    span.textContent = text;
    return span;
  }
  function toggleChannel(channel) {
    const at = state.added.findIndex((c) => c.index === channel.index);
    if (at >= 0) state.added.splice(at, 1);
    else state.added.push({ index: channel.index, name: channel.name, path: channel.path });
    state.traces = [];
    state.spans = [];
    refresh({ keepTable: true });
    listChannels().catch(report);
  }
  function toggleChooser() {
    const chooser = $('chooser');
    chooser.hidden = !chooser.hidden;
    $('channels').setAttribute('aria-pressed', String(!chooser.hidden));
    if (!chooser.hidden) {
      $('chooser-search').focus();
      listChannels().catch(report);
    }
  }
  $('channels').addEventListener('click', toggleChooser);
  $('chooser-search').addEventListener('input', () => listChannels().catch(report));

  // For tests and the console: the state, and whether everything asked for has come.
  window.edgetally = {
    state,
    setView: (start, end) => setView(start, end),
    goToFrame,
    setMarkers: (markers) => setMarkers(markers),
    xOf,
    plotLeft: PLOT_LEFT,
    plotWidth,
    layout: () => layout().rows.map((row) => ({ key: row.lane.key, top: row.top, height: row.height })),
    idle: () => state.pending === 0 && !state.scheduled && !state.drawScheduled && !measuring &&
      tableTimer === null,
  };

  if (!token) {
    $('status').textContent = 'this page needs the token: open the URL analyzer-host printed';
    return;
  }
  poll();
})();
