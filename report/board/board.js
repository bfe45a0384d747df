// The live board: each station and each fixture's tile, drawn from what the
// line's broker carries (docs/line.md: PREFIX/STATION/status,
// PREFIX/STATION/FIXTURE/status, retained, and PREFIX/STATION/FIXTURE/record).
// Every text from a message goes on the page as text (textContent), never as
// markup. For whoever checks the page in a browser, each tile says what it
// shows in data- attributes: data-station, data-fixture, data-state,
// data-board, data-station-state, data-time (the status's own); the body's
// data-connection says whether the broker is connected, data-attempts how
// often the page has tried again.
(function () {
  'use strict';

  var config = JSON.parse(document.getElementById('board-config').textContent);
  var HOUR_MS = 3600000;
  var LATEST = 50;          // the boards the list keeps
  var REMEMBERED_IDS = 5000; // records already taken, by id: a repeat is dropped
  var FAILURES = { 'failed': true, 'timed out': true, 'refused': true };
  var BY_ID = 'dev_serial_by-id_';

  var stationsElement = document.getElementById('stations');
  var latestList = document.getElementById('latest-list');
  var connection = document.getElementById('connection');

  var stations = new Map(); // station level -> station
  var lastRecords = new Map(); // "station/fixture" -> its last record, across reconnections
  var seenIds = new Set();
  var seenOrder = [];
  var lostAt = 0;
  var everConnected = false;
  var firstHeardMs = 0;

  function element(tag, className, text) {
    var made = document.createElement(tag);
    if (className) made.className = className;
    if (text !== undefined) made.textContent = text;
    return made;
  }

  function two(n) { return (n < 10 ? '0' : '') + n; }
  function clock(ms) {
    var at = new Date(ms);
    return two(at.getHours()) + ':' + two(at.getMinutes()) + ':' + two(at.getSeconds());
  }
  function ago(ms) {
    var s = Math.max(0, Math.round((Date.now() - ms) / 1000));
    if (s < 60) return s + ' s ago';
    if (s < 3600) return Math.floor(s / 60) + ' min ago';
    return Math.floor(s / 3600) + ' h ' + Math.floor((s % 3600) / 60) + ' min ago';
  }
  function text(value) { return value === undefined || value === null ? '' : String(value); }
  function fixtureShown(level) {
    return level.indexOf(BY_ID) === 0 ? level.substring(BY_ID.length) : level;
  }

  function setConnection(state, words) {
    connection.dataset.state = state;
    connection.textContent = words;
    document.body.dataset.connection = state;
  }

  // ---- stations and tiles ----

  function station(level) {
    var found = stations.get(level);
    if (found) return found;
    var made = { level: level, state: 'unknown', lost: false, since: 0, fixtures: new Map() };
    made.element = element('section', 'station');
    made.element.dataset.station = level;
    var heading = element('h2');
    heading.appendChild(element('span', 'station-name', level));
    made.stateElement = element('span', 'station-state', 'not heard from');
    heading.appendChild(made.stateElement);
    made.element.appendChild(heading);
    made.tiles = element('div', 'tiles');
    made.element.appendChild(made.tiles);
    // In name order, so that the board keeps its layout as stations come.
    var before = null;
    stations.forEach(function (other) {
      if (other.level > level && (!before || other.level < before.level)) before = other;
    });
    stationsElement.insertBefore(made.element, before ? before.element : null);
    stations.set(level, made);
    document.getElementById('no-stations').hidden = true;
    return made;
  }

  function fixture(at, level) {
    var found = at.fixtures.get(level);
    if (found) return found;
    var made = { level: level, key: at.level + '/' + level, status: null, shown: 'unknown' };
    var tile = element('div', 'tile');
    tile.dataset.station = at.level;
    tile.dataset.fixture = level;
    made.parts = {};
    ['fixture', 'state', 'board', 'reason', 'measurement', 'pictures', 'ago'].forEach(function (part) {
      made.parts[part] = element('div', part);
      tile.appendChild(made.parts[part]);
    });
    made.parts.fixture.textContent = fixtureShown(level);
    made.element = tile;
    var before = null;
    at.fixtures.forEach(function (other) {
      if (other.level > level && (!before || other.level < before.level)) before = other;
    });
    at.tiles.insertBefore(tile, before ? before.element : null);
    at.fixtures.set(level, made);
    return made;
  }

  // The step a failed record failed in, and its failed measurements.
  function failedStep(record) {
    var steps = Array.isArray(record.steps) ? record.steps : [];
    var found = null;
    steps.forEach(function (step) {
      if (step && step.line === record.failedLine) found = step;
    });
    return found;
  }

  function pictureAddress(file) {
    // Only a path under the base: no scheme, no absolute path, no way up.
    if (typeof file !== 'string' || !file || file.charAt(0) === '/' || file.indexOf('\\') >= 0 ||
        file.indexOf(':') >= 0) return '';
    var parts = file.split('/');
    for (var i = 0; i < parts.length; ++i)
      if (parts[i] === '..' || parts[i] === '.' || parts[i] === '') return '';
    return config.pictures + parts.map(encodeURIComponent).join('/');
  }

  function showPictures(box, step) {
    box.textContent = '';
    var pictures = step && Array.isArray(step.pictures) ? step.pictures : [];
    pictures.forEach(function (picture) {
      if (!picture) return;
      var figure = element('figure');
      var address = config.pictures ? pictureAddress(picture.file) : '';
      if (address) {
        var image = element('img');
        image.alt = text(picture.kind);
        image.src = address;
        figure.appendChild(image);
      }
      figure.appendChild(element('figcaption', '', text(picture.kind) + ': ' + text(picture.file)));
      box.appendChild(figure);
    });
  }

  function render(f, at) {
    var s = f.status || {};
    var state = text(s.state) || 'unknown';
    // A failed board stays on its tile until the next board starts.
    var shown = state === 'idle' && FAILURES[f.lastResult] ? f.lastResult : state;
    var tile = f.element;
    var board = text(s.boardId) || (shown !== 'idle' && shown !== 'testing' ? f.lastBoard : '');
    tile.dataset.state = shown;
    tile.dataset.board = board;
    tile.dataset.time = typeof s.time === 'number' ? String(s.time) : '';
    tile.dataset.stationState = at.lost ? 'lost' : at.state;
    tile.className = 'tile state-' + (FAILURES[shown] ? 'failed' : shown.replace(/[^a-z]/g, '')) +
        (at.state === 'offline' ? ' offline' : '');
    f.parts.state.textContent = shown === 'testing' && s.line ? 'testing, line ' + text(s.line) : shown;
    f.parts.board.textContent = board;
    var record = lastRecords.get(f.key);
    var failure = FAILURES[shown] && record && text(record.result) === shown &&
        text(record.boardId) === board ? record : null;
    // Records are not retained: a failure heard of only from its status
    // (its record came before the page connected, or is yet to come) shows
    // the reason and the measurement its status carries; the record, once
    // heard, says it all.
    var told = !failure && FAILURES[shown] ? (FAILURES[state] ? s : f.lastStatus) : null;
    if (told && text(told.boardId) !== board) told = null;
    var why = failure || told;
    f.parts.reason.textContent = why && text(why.reason)
        ? (why.failedLine ? 'line ' + text(why.failedLine) + ': ' : '') + text(why.reason) +
            (told && told.reasonCut === true ? ' \u2026' : '')
        : FAILURES[shown] ? '(the reason comes with the board\'s record, which the broker does not keep)' : '';
    var step = failure ? failedStep(failure) : null;
    var measured = [];
    // A step tried again keeps every try's measurements; its outcome is its
    // last try's, and so is what failed.
    var lastTry = step && typeof step.attempt === 'number' ? step.attempt : 1;
    (step && Array.isArray(step.measurements) ? step.measurements : []).forEach(function (m) {
      if (m && m.outcome === 'fail' && (typeof m.attempt === 'number' ? m.attempt : 1) === lastTry)
        measured.push(measurementText(m));
    });
    if (told && told.measurement && typeof told.measurement === 'object')
      measured.push(measurementText(told.measurement));
    f.parts.measurement.textContent = measured.join('; ');
    if (failure) showPictures(f.parts.pictures, step); else f.parts.pictures.textContent = '';
    f.since = typeof s.time === 'number' ? Math.min(s.time, Date.now()) : f.heardAt;
    f.parts.ago.textContent = agoText(f, at);
  }

  function agoText(f, at) {
    return ago(f.since) + (at.state === 'offline'
        ? ' \u00b7 station ' + (at.lost ? 'lost' : 'offline') +
            (at.before ? ' before this page connected' : ' ' + ago(at.since)) : '');
  }

  // A failed measurement as its value against its limits:
  // 'reply_ms = 61 ms (max 50, marginal-max 20)'; the reason says the rest.
  function measurementText(m) {
    // A status cuts a long text value (valueCut), as it does a reason.
    var value = typeof m.value === 'string' ? '"' + m.value + (m.valueCut === true ? '\u2026' : '') + '"'
        : m.value === null || m.value === undefined ? 'none found' : text(m.value);
    var limits = (Array.isArray(m.validators) ? m.validators : []).filter(Boolean).map(function (v) {
      return text(v.kind) + (v.value === undefined ? '' : ' ' + text(v.value)) +
          (v.tolerance === undefined ? '' : ' \u00b1 ' + text(v.tolerance));
    });
    return text(m.name) + ' = ' + value + (m.units ? ' ' + text(m.units) : '') +
        (limits.length ? ' (' + limits.join(', ') + ')' : '');
  }

  function renderStation(at) {
    at.element.dataset.state = at.lost ? 'lost' : at.state;
    at.element.className = 'station ' + (at.lost ? 'lost' : at.state);
    at.stateElement.textContent = at.state === 'online' ? 'online'
        : at.state === 'offline' ? (at.lost ? 'offline: lost (its last will), ' : 'offline, ') +
            (at.before ? 'before ' : 'since ') + clock(at.since)
        : 'not heard from';
    at.fixtures.forEach(function (f) { render(f, at); });
  }

  function stationStatus(level, status, retained) {
    var at = station(level);
    at.state = status.state === 'online' ? 'online' : status.state === 'offline' ? 'offline' : 'unknown';
    at.lost = status.lost === true;
    // The will says when the station connected, not when it died: the
    // best time of the death is when the page heard it; a will the broker
    // kept from before the page connected says only that it was before.
    at.since = at.lost || typeof status.time !== 'number' ? Date.now() : status.time;
    at.before = at.lost && retained;
    renderStation(at);
  }

  function fixtureStatus(stationLevel, level, status) {
    var at = station(stationLevel);
    var f = fixture(at, level);
    var state = text(status.state);
    if (state !== 'idle' && state !== 'testing') {
      f.lastResult = state;
      f.lastBoard = text(status.boardId);
      f.lastStatus = status; // why it failed, while its fixture is idle
    } else if (state === 'testing') {
      f.lastResult = '';
      f.lastStatus = null;
    }
    f.status = status;
    f.heardAt = Date.now();
    render(f, at);
  }

  function forget(stationLevel, level) {
    var at = stations.get(stationLevel);
    if (!at) return;
    if (level === undefined) {
      at.element.remove();
      stations.delete(stationLevel);
      return;
    }
    var f = at.fixtures.get(level);
    if (f) { f.element.remove(); at.fixtures.delete(level); }
  }

  // ---- the last hour ----

  var hour = { queue: [], head: 0, boards: new Map(), passed: 0, failed: 0, firstPassed: 0 };
  var countElements = {};
  ['boards', 'passed', 'failed', 'first-pass-yield', 'per-hour'].forEach(function (id) {
    countElements[id] = document.getElementById(id);
  });

  function outcome(result) { return result === 'passed' ? 1 : FAILURES[result] ? -1 : 0; }
  function tally(board, sign) {
    if (board.last === 1) hour.passed += sign;
    if (board.last === -1) hour.failed += sign;
    if (board.first === 1) hour.firstPassed += sign;
  }

  function countRecord(record) {
    var ended = typeof record.endedMs === 'number' ? record.endedMs : Date.now();
    if (ended < Date.now() - HOUR_MS) return;
    var key = text(record.boardId) ? 'board ' + text(record.boardId) : 'record ' + text(record.id);
    var board = hour.boards.get(key);
    if (!board) {
      board = { first: outcome(text(record.result)), last: 0, records: 0, ended: ended };
      hour.boards.set(key, board);
    } else {
      tally(board, -1);
    }
    if (ended >= board.ended) {
      board.last = outcome(text(record.result));
      board.ended = ended;
    }
    board.records += 1;
    tally(board, 1);
    hour.queue.push({ ended: ended, key: key });
  }

  function expire() {
    var cut = Date.now() - HOUR_MS;
    while (hour.head < hour.queue.length && hour.queue[hour.head].ended < cut) {
      var entry = hour.queue[hour.head++];
      var board = hour.boards.get(entry.key);
      if (board && --board.records === 0) {
        tally(board, -1);
        hour.boards.delete(entry.key);
      }
    }
    if (hour.head > 1024 && hour.head * 2 > hour.queue.length) {
      hour.queue = hour.queue.slice(hour.head);
      hour.head = 0;
    }
  }

  function renderCounts() {
    var boards = hour.boards.size;
    countElements.boards.textContent = String(boards);
    countElements.passed.textContent = String(hour.passed);
    countElements.failed.textContent = String(hour.failed);
    countElements['first-pass-yield'].textContent =
        boards ? (100 * hour.firstPassed / boards).toFixed(1) + ' %' : '-';
    // Over the hour, or over the time the page has heard the line when
    // that is shorter (from a minute on, so that the first boards do not
    // make a pace of thousands).
    var span = firstHeardMs ? Math.min(HOUR_MS, Date.now() - firstHeardMs) : 0;
    countElements['per-hour'].textContent =
        span >= 60000 ? String(Math.round(boards * HOUR_MS / span)) : 'after a minute';
  }

  function latest(record) {
    var item = element('li', 'result ' + (FAILURES[text(record.result)] ? 'failed'
                                          : text(record.result) === 'passed' ? 'passed' : 'other'));
    item.dataset.board = text(record.boardId);
    item.appendChild(element('span', 'time', clock(typeof record.endedMs === 'number'
                                                       ? record.endedMs : Date.now())));
    item.appendChild(element('span', 'where', text(record.station) + ' / ' +
                                                 fixtureShown(text(record.fixture).replace(/^\/dev\/serial\/by-id\//, ''))));
    item.appendChild(element('span', 'board', text(record.boardId) || '(no id)'));
    item.appendChild(element('span', 'outcome', text(record.result)));
    if (FAILURES[text(record.result)])
      item.appendChild(element('span', 'why', (record.failedLine ? 'line ' + text(record.failedLine) + ': ' : '') +
                                               text(record.reason)));
    latestList.insertBefore(item, latestList.firstChild);
    while (latestList.childNodes.length > LATEST) latestList.removeChild(latestList.lastChild);
  }

  function takeRecord(stationLevel, level, record) {
    var id = text(record.id);
    if (id) {
      if (seenIds.has(id)) return;
      seenIds.add(id);
      seenOrder.push(id);
      if (seenOrder.length > REMEMBERED_IDS) seenIds.delete(seenOrder.shift());
    }
    var key = stationLevel + '/' + level;
    lastRecords.set(key, record);
    countRecord(record);
    renderCounts();
    latest(record);
    var at = stations.get(stationLevel);
    var f = at && at.fixtures.get(level);
    if (f) render(f, at);
  }

  // ---- the broker ----

  function arrived(topic, payload, retained) {
    if (topic.indexOf(config.prefix + '/') !== 0) return;
    var levels = topic.substring(config.prefix.length + 1).split('/');
    var message = null;
    if (payload.length) {
      try { message = JSON.parse(payload); } catch (e) { return; }
      if (!message || typeof message !== 'object') return;
    }
    if (!firstHeardMs) firstHeardMs = Date.now();
    if (levels.length === 2 && levels[1] === 'status') {
      if (message) stationStatus(levels[0], message, retained); else forget(levels[0]);
    } else if (levels.length === 3 && levels[2] === 'status') {
      if (message) fixtureStatus(levels[0], levels[1], message); else forget(levels[0], levels[1]);
    } else if (levels.length === 3 && levels[2] === 'record' && message) {
      takeRecord(levels[0], levels[1], message);
    }
  }

  // Rebuilt from the broker's retained statuses on every connection: what
  // changed while the page was away is what the broker holds now.
  function rebuild() {
    stations.forEach(function (at) { at.element.remove(); });
    stations.clear();
    document.getElementById('no-stations').hidden = false;
  }

  var client = mqtt.connect(config.url, {
    username: config.username || undefined,
    password: config.password || undefined,
    clientId: 'lumaport-board-' + Math.random().toString(16).substring(2, 10),
    clean: true,
    protocolVersion: 4,
    // Its timers on the page itself: a worker of its own would be a script
    // the page's policy does not name. A board is a screen in view, whose
    // timers the browser does not hold back.
    timerVariant: 'native',
    keepalive: 60,
    reconnectPeriod: 1000,
    connectTimeout: 5000,
    resubscribe: false
  });
  var waitingWords = function () {
    return 'Reconnecting to ' + config.shown + (lostAt ? ' (the connection went at ' + clock(lostAt) + ')' : '') +
        ': trying every second. The tiles show what was last heard.';
  };
  client.on('connect', function () {
    everConnected = true;
    lostAt = 0;
    rebuild();
    setConnection('connected', 'Connected to ' + config.shown + ' since ' + clock(Date.now()) + '.');
    client.subscribe([config.prefix + '/+/status', config.prefix + '/+/+/status',
                      config.prefix + '/+/+/record'], { qos: 0 }, function (error) {
      if (error) setConnection('refused', 'The broker refused the board\'s subscription: ' + error.message);
    });
  });
  client.on('close', function () {
    if (!lostAt) lostAt = Date.now();
    setConnection('reconnecting', everConnected ? waitingWords()
                                               : 'Connecting to ' + config.shown + ': no answer yet, trying every second.');
  });
  var attempts = 0;
  client.on('reconnect', function () {
    document.body.dataset.attempts = String(++attempts);
    setConnection('reconnecting', everConnected ? waitingWords()
                                               : 'Connecting to ' + config.shown + ': no answer yet, trying every second.');
  });
  client.on('error', function (error) {
    setConnection('reconnecting', connection.textContent.replace(/ Last error: .*$/, '') +
                  ' Last error: ' + text(error && error.message));
  });
  client.on('message', function (topic, payload, packet) {
    arrived(topic, payload.toString(), packet.retain === true);
  });

  setInterval(function () {
    expire();
    renderCounts();
    stations.forEach(function (at) {
      at.fixtures.forEach(function (f) {
        f.parts.ago.textContent = agoText(f, at);
      });
    });
  }, 1000);
})();
