(function () {
  'use strict';
  var data = JSON.parse(document.getElementById('report-data').textContent);
  var palette = ['#1f77b4', '#ff7f0e', '#2ca02c', '#9467bd', '#8c564b'];
  var drawn = 0;
  Chart.defaults.animation = false;
  Chart.defaults.maintainAspectRatio = false;

  function number(value) {
    return Number(value.toPrecision(6)).toString();
  }
  // A limit as a line from the axis up: [{x, y}, {x, y}].
  function upright(x, top) {
    return [{x: x, y: 0}, {x: x, y: top}];
  }
  function limitSets(m, across) {
    var sets = [];
    [['low', 'lower limit', '#c62828', []], ['high', 'upper limit', '#c62828', []],
     ['marginalLow', 'marginal band', '#e6a100', [6, 4]],
     ['marginalHigh', 'marginal band', '#e6a100', [6, 4]]].forEach(function (l) {
      if (m[l[0]] === null)
        return;
      sets.push({label: l[1] + ' ' + number(m[l[0]]), data: across(m[l[0]]), borderColor: l[2],
                 backgroundColor: l[2], borderDash: l[3], pointRadius: 0, borderWidth: 2,
                 showLine: true, fill: false});
    });
    return sets;
  }

  // The bins as a stepped outline on a linear axis of values, so that the
  // limits stand where they are, between bins or not.
  function histogram(k, m) {
    var element = document.getElementById('histogram-' + k);
    var points = m.bins.map(function (n, i) { return {x: m.from + i * m.width, y: n}; });
    points.push({x: m.from + m.bins.length * m.width, y: m.bins[m.bins.length - 1]});
    var top = Math.max.apply(null, m.bins);
    var sets = [{label: 'values', data: points, stepped: 'after', showLine: true, fill: 'origin',
                 borderColor: '#1f77b4', backgroundColor: '#1f77b455', pointRadius: 0,
                 borderWidth: 1.5}];
    sets.push({label: 'mean ' + number(m.mean), data: upright(m.mean, top), borderColor: '#1d2327',
               borderDash: [2, 3], pointRadius: 0, borderWidth: 1.5, showLine: true});
    var chart = new Chart(element, {
      type: 'scatter',
      data: {datasets: sets.concat(limitSets(m, function (x) { return upright(x, top); }))},
      options: {
        scales: {
          x: {title: {display: true, text: m.name + (m.units ? ' (' + m.units + ')' : '')}},
          y: {beginAtZero: true, ticks: {precision: 0}, title: {display: true, text: 'values'}}
        },
        plugins: {tooltip: {callbacks: {label: function (item) {
          if (item.datasetIndex !== 0)
            return item.dataset.label;
          return number(item.raw.x) + ' to ' + number(item.raw.x + m.width) + ': ' + item.raw.y;
        }}}}
      }
    });
    element.setAttribute('data-bins', String(m.bins.length));
    element.setAttribute('data-values', String(m.bins.reduce(function (a, b) { return a + b; }, 0)));
    drawn += chart ? 1 : 0;
  }

  function pad(n) {
    return (n < 10 ? '0' : '') + n;
  }
  function periodLabel(index) {
    var at = new Date(index * data.runPeriodMs);
    var day = at.getFullYear() + '-' + pad(at.getMonth() + 1) + '-' + pad(at.getDate());
    return data.runPeriodMs < 86400000 ? day.slice(5) + ' ' + pad(at.getHours()) + ':' +
        pad(at.getMinutes()) : day;
  }

  // Each station's mean per period, the limits across.
  function runChart(k, m) {
    var element = document.getElementById('run-' + k);
    var first = Infinity;
    var last = -Infinity;
    m.runs.forEach(function (run) {
      run.points.forEach(function (p) {
        first = Math.min(first, p[0]);
        last = Math.max(last, p[0]);
      });
    });
    if (first > last)
      return;
    var labels = [];
    for (var at = first; at <= last; ++at)
      labels.push(periodLabel(at));
    var sets = m.runs.map(function (run, i) {
      var values = labels.map(function () { return null; });
      var points = {};
      run.points.forEach(function (p) {
        values[p[0] - first] = p[1];
        points[p[0] - first] = p;
      });
      return {label: run.station, data: values, borderColor: palette[i % 5],
              backgroundColor: palette[i % 5], spanGaps: true, borderWidth: 1.5,
              pointRadius: labels.length > 60 ? 0 : 2, points: points};
    });
    var limits = limitSets(m, function (y) { return labels.map(function () { return y; }); });
    var chart = new Chart(element, {
      type: 'line',
      data: {labels: labels, datasets: sets.concat(limits)},
      options: {
        scales: {x: {ticks: {maxTicksLimit: 6, maxRotation: 0}},
                 y: {title: {display: true, text: 'mean per period'}}},
        plugins: {tooltip: {callbacks: {label: function (item) {
          var p = item.dataset.points && item.dataset.points[item.dataIndex];
          if (!p)
            return item.dataset.label;
          return item.dataset.label + ': mean ' + number(p[1]) + ', ' + number(p[2]) + ' to ' +
              number(p[3]) + ', ' + p[4] + ' values';
        }}}}
      }
    });
    element.setAttribute('data-points', String(labels.length));
    element.setAttribute('data-series', String(sets.length));
    drawn += chart ? 1 : 0;
  }

  (data.measurements || []).forEach(function (m, k) {
    histogram(k, m);
    runChart(k, m);
  });

  // The search: the newest records whose board id holds the words, as
  // text, with a link to a failed one's record whole.
  var input = document.getElementById('board-search');
  var table = document.getElementById('search-table');
  var said = document.getElementById('search-count');
  var shownMost = 100;
  function search(words) {
    while (table.rows.length > 1)
      table.deleteRow(1);
    var wanted = words.trim().toLowerCase();
    if (!wanted) {
      said.textContent = '';
      return;
    }
    var found = (data.searched || []).filter(function (row) {
      return row[1].toLowerCase().indexOf(wanted) >= 0;
    });
    said.textContent = found.length + ' of ' + data.searched.length + ' records' +
        (found.length > shownMost ? ', the newest ' + shownMost + ' shown' : '');
    found.slice(0, shownMost).forEach(function (row) {
      var tr = table.insertRow(-1);
      tr.className = 'found';
      for (var c = 0; c < 5; ++c)
        tr.insertCell(-1).textContent = row[c];
      var cell = tr.insertCell(-1);
      if (row[5] >= 0) {
        var link = document.createElement('a');
        link.href = '#record-' + row[5];
        link.textContent = 'whole record';
        cell.appendChild(link);
      }
    });
  }
  // The address may name a board (#board=SN1234) or a record (#record-3).
  function follow() {
    var hash = decodeURIComponent(location.hash.slice(1));
    if (hash.indexOf('board=') === 0 && input) {
      input.value = hash.slice(6);
      search(input.value);
    }
    var record = hash.indexOf('record-') === 0 && document.getElementById(hash);
    if (record) {
      record.open = true;
      record.scrollIntoView();
    }
  }
  if (input) {
    input.addEventListener('input', function () { search(input.value); });
    window.addEventListener('hashchange', follow);
    follow();
  }
  document.body.setAttribute('data-measurement-charts', String(drawn));
})();
