(function () {
  'use strict';
  var data = JSON.parse(document.getElementById('report-data').textContent);
  var palette = ['#1f77b4', '#ff7f0e', '#2ca02c', '#9467bd', '#8c564b', '#e377c2', '#17becf',
                 '#bcbd22', '#7f7f7f', '#d62728'];
  var charts = 0;
  Chart.defaults.animation = false;
  Chart.defaults.maintainAspectRatio = false;
  Chart.defaults.font.family = '"Liberation Sans", Arial, Helvetica, sans-serif';

  function cut(text, most) {
    return text.length > most ? text.slice(0, most - 1) + '\u2026' : text;
  }
  // Names that differ at their end (fixtures) keep both ends.
  function middle(text, most) {
    if (text.length <= most)
      return text;
    var head = Math.ceil((most - 1) / 2);
    return text.slice(0, head) + '\u2026' + text.slice(text.length - (most - 1 - head));
  }
  function canvas(id, rows, rowHeight) {
    var element = document.getElementById(id);
    if (rows !== undefined)
      element.parentNode.style.height = Math.max(140, 50 + rows * rowHeight) + 'px';
    return element;
  }
  function draw(id, config, rows, rowHeight) {
    var element = canvas(id, rows, rowHeight);
    var chart = new Chart(element, config);
    element.setAttribute('data-points', String(chart.data.labels.length));
    if (chart.scales.y && chart.scales.y.type === 'linear')
      element.setAttribute('data-ticks', chart.scales.y.ticks.map(function (tick) {
        return String(tick.value);
      }).join(' '));
    charts += 1;
  }
  // A count is a whole number of boards or failures: its axis ticks whole
  // numbers only, however few there are.
  function countAxis(title) {
    return {beginAtZero: true, ticks: {precision: 0}, title: {display: true, text: title}};
  }

  function yieldChart(id, rows) {
    if (!rows.length)
      return;
    var share = function (key) {
      return rows.map(function (row) { return 100 * row[key] / row.records; });
    };
    draw(id, {
      type: 'bar',
      data: {
        labels: rows.map(function (row) { return middle(row.name, 30); }),
        datasets: [
          {label: 'passed', data: share('passed'), backgroundColor: '#2e8540'},
          {label: 'failed', data: share('failed'), backgroundColor: '#c62828'},
          {label: 'stopped', data: share('stopped'), backgroundColor: '#8a939b'}]
      },
      options: {
        indexAxis: 'y',
        scales: {
          x: {stacked: true, min: 0, max: 100, ticks: {callback: function (v) { return v + ' %'; }}},
          y: {stacked: true}
        },
        plugins: {tooltip: {callbacks: {
          title: function (items) { return rows[items[0].dataIndex].name; },
          label: function (item) {
            var row = rows[item.dataIndex];
            var key = ['passed', 'failed', 'stopped'][item.datasetIndex];
            return item.dataset.label + ': ' + row[key] + ' of ' + row.records + ' records (' +
                   item.raw.toFixed(1) + ' %)';
          }}}}
      }
    }, rows.length, 26);
  }

  function paretoChart() {
    var causes = data.causes;
    if (!causes.length)
      return;
    var running = 0;
    var cumulative = causes.map(function (cause) {
      running += cause.count;
      return 100 * running / data.failures;
    });
    draw('cause-chart', {
      type: 'bar',
      data: {
        labels: causes.map(function (cause) { return cut(cause.label, 28); }),
        datasets: [
          {label: 'failures', data: causes.map(function (cause) { return cause.count; }),
           backgroundColor: '#c62828', order: 2},
          {type: 'line', label: 'cumulative share of failures', data: cumulative,
           yAxisID: 'share', borderColor: '#1d2327', backgroundColor: '#1d2327', order: 1}]
      },
      options: {
        scales: {
          y: countAxis('failures'),
          share: {position: 'right', min: 0, max: 100, grid: {drawOnChartArea: false},
                  ticks: {callback: function (v) { return v + ' %'; }}}
        },
        plugins: {tooltip: {callbacks: {
          title: function (items) { return causes[items[0].dataIndex].label; },
          afterTitle: function (items) { return causes[items[0].dataIndex].reason; }}}}
      }
    });
  }

  function rateChart() {
    var rates = data.rates;
    if (!rates.series.length)
      return;
    draw('rate-chart', {
      type: 'line',
      data: {
        labels: rates.labels,
        datasets: rates.series.map(function (series, i) {
          return {label: series.station, data: series.values, borderColor: palette[i % 10],
                  backgroundColor: palette[i % 10], pointRadius: rates.labels.length > 60 ? 0 : 2,
                  borderWidth: 1.5};
        })
      },
      options: {
        scales: {y: countAxis('boards per ' + rates.period),
                 x: {ticks: {maxTicksLimit: 6, maxRotation: 0}}}
      }
    });
  }

  // One outline a station, over the same bins, so that stations are
  // compared where they overlap.
  function timeChart() {
    var times = data.times;
    if (!times.series.length)
      return;
    draw('time-chart', {
      type: 'line',
      data: {
        labels: times.labels,
        datasets: times.series.map(function (series, i) {
          return {label: series.station + ' (median ' + series.median + ', p95 ' + series.p95 + ')',
                  data: series.counts, borderColor: palette[i % 10],
                  backgroundColor: palette[i % 10] + '33', fill: 'origin', stepped: 'middle',
                  pointRadius: 0, borderWidth: 1.5};
        })
      },
      options: {
        scales: {y: countAxis('boards'),
                 x: {title: {display: true, text: 'test time (each bin from the time shown)'},
                     ticks: {maxRotation: 0, autoSkip: true}}}
      }
    });
  }

  yieldChart('station-chart', data.stations);
  yieldChart('fixture-chart', data.fixtures);
  paretoChart();
  rateChart();
  timeChart();
  document.body.setAttribute('data-charts', String(charts));
  document.body.setAttribute('data-drawn', performance.now().toFixed(1));
})();