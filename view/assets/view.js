'use strict';
// The chamber's live view: the state once a second and the run's chart from the server's event
// stream. Everything from the server goes into the page as text, never as markup.
(function () {
  const $ = function (id) { return document.getElementById(id); };
  const fields = ['pressure', 'setpoint', 'segment', 'elapsed', 'segmentClock', 'temperature', 'oxygen'];
  const inputs = ['doorOpen', 'endRx', 'patientRequest', 'dcOk'];

  let plan = [];      // [seconds, pressure]
  let samples = [];   // [seconds, pressure, oxygen 1/0]
  let generation = -1;
  let axes = { pressure: [0, 1], time: [0, 3600] };
  let plot = null;
  let lastState = null;

  function setText(id, text) {
    const el = $(id);
    if (el.textContent !== text) el.textContent = text;
  }

  function showState(s) {
    lastState = s;
    setText('chamber', s.chamber);
    const state = $('state');
    const stateNames = { Open: 'Treatment open' };
    setText('state', window.quorvelT(stateNames[s.state] || s.state));
    state.className = 'state ' + s.state;
    $('link').classList.toggle('hidden', s.connected);
    setText('title', s.open ? s.title : window.quorvelT('No treatment open'));
    const patient = $('patient');
    patient.classList.toggle('hidden', !s.patient);
    setText('patient', s.patient ? window.quorvelT('Patient:') + ' ' + s.patient : '');
    fields.forEach(function (f) { setText(f, s[f] || ''); });
    if (s.unit && s.pressure) setText('pressure', s.pressure + ' ' + s.unit);
    if (s.unit && s.setpoint) setText('setpoint', s.setpoint + ' ' + s.unit);
    if (s.temperature) setText('temperature', s.temperature + ' ' + s.temperatureUnit);
    // A chamber without the input has no box for it, as on the console.
    $('temperature').parentElement.classList.toggle('hidden', !s.temperatureInput);
    $('oxygen').parentElement.classList.toggle('hidden', !s.oxygenInput);
    setText('unit', s.unit ? '(' + s.unit + ')' : '');
    s.leds.forEach(function (l) {
      const el = $('led-' + l.name);
      el.classList.toggle('on', l.state === 'on');
      el.classList.toggle('blinking', l.state === 'blinking');
      el.classList.toggle('white', l.white);
    });
    inputs.forEach(function (i) { $('in-' + i).classList.toggle('on', !!s.inputs[i]); });
    $('alarm-sound').classList.toggle('on', s.alarmSound);
    const list = $('notices');
    const texts = s.notices.map(function (n) { return n.caption + ': ' + n.text; });
    const now = Array.prototype.map.call(list.children, function (li) { return li.textContent; });
    if (now.join('\n') !== texts.join('\n')) {
      list.replaceChildren.apply(list, texts.map(function (t) {
        const li = document.createElement('li');
        li.textContent = t;
        return li;
      }));
    }
    $('no-notices').classList.toggle('hidden', texts.length > 0);
  }

  function clock(seconds) {
    const s = Math.max(0, Math.round(seconds));
    const h = Math.floor(s / 3600), m = Math.floor((s % 3600) / 60);
    return h + ':' + String(m).padStart(2, '0');
  }

  // One x axis for the plan and the measured pressure: the union of their times; each series
  // is empty where it has no point. The measured line changes colour with the gas; the point
  // where the gas changes belongs to both lines so they join.
  function chartData() {
    const byX = new Map();
    function at(x) {
      let row = byX.get(x);
      if (!row) { row = [null, null, null]; byX.set(x, row); }
      return row;
    }
    plan.forEach(function (p) { at(p[0])[0] = p[1]; });
    samples.forEach(function (p, i) {
      const row = at(p[0]);
      row[p[2] ? 1 : 2] = p[1];
      const prev = samples[i - 1];
      if (prev && prev[2] !== p[2]) at(prev[0])[p[2] ? 1 : 2] = prev[1];
    });
    const xs = Array.from(byX.keys()).sort(function (a, b) { return a - b; });
    const data = [xs, [], [], []];
    xs.forEach(function (x) {
      const row = byX.get(x);
      data[1].push(row[0]); data[2].push(row[1]); data[3].push(row[2]);
    });
    return data;
  }

  function size() {
    const box = $('chart');
    const width = Math.max(240, box.clientWidth);
    return { width: width, height: width < 600 ? 220 : 320 };
  }

  function draw() {
    if (typeof uPlot === 'undefined') return;
    const data = chartData();
    if (!plot) {
      const s = size();
      plot = new uPlot({
        width: s.width,
        height: s.height,
        legend: { show: false },
        cursor: { show: true, drag: { x: false, y: false } },
        scales: {
          x: { time: false, range: function () { return axes.time; } },
          y: { range: function () { return axes.pressure; } }
        },
        axes: [
          { incrs: [60, 120, 300, 600, 900, 1800, 3600, 7200], values: function (u, splits) { return splits.map(clock); } },
          {}
        ],
        series: [
          {},
          { label: 'Plan', stroke: '#5a6b7d', width: 2, dash: [6, 4], spanGaps: true, points: { show: false } },
          { label: 'Oxygen', stroke: '#2aa84a', width: 3, spanGaps: false, points: { show: false } },
          { label: 'Air', stroke: '#1f6fd0', width: 3, spanGaps: false, points: { show: false } }
        ]
      }, data, $('chart'));
    } else {
      plot.setData(data);
    }
  }

  function showChart(c) {
    if (c.from === 0 || c.generation !== generation) {
      plan = c.plan || [];
      samples = [];
      generation = c.generation;
    }
    samples = samples.concat(c.samples);
    if (c.pressureAxis[1] > c.pressureAxis[0]) axes.pressure = c.pressureAxis;
    if (c.timeAxis[1] > c.timeAxis[0]) axes.time = c.timeAxis;
    draw();
  }

  // The texts arrive after the first state: show it again in the chamber's language.
  document.addEventListener('quorvel-texts', function () { if (lastState) showState(lastState); });
  window.addEventListener('resize', function () { if (plot) plot.setSize(size()); });

  function connect() {
    const events = new EventSource('/api/events');
    events.addEventListener('state', function (e) { showState(JSON.parse(e.data)); });
    events.addEventListener('chart', function (e) { showChart(JSON.parse(e.data)); });
    events.addEventListener('ended', function () {
      events.close();
      window.location.href = '/login.html?e=expired';
    });
    events.onerror = function () {
      // A refused stream (no session any more) goes back to the log-in; anything else retries.
      fetch('/api/state', { credentials: 'same-origin' }).then(function (r) {
        if (r.status === 401) { events.close(); window.location.href = '/login.html?e=expired'; }
      }).catch(function () {
        $('link').classList.remove('hidden');
      });
    };
  }
  connect();
  window.quorvelView = { state: function () { return lastState; }, samples: function () { return samples.length; } };
})();
