window.addEventListener('error', function (event) {
  var shown = document.getElementById('page-errors');
  shown.hidden = false;
  shown.textContent += 'Script error: ' + event.message + ' (line ' + event.lineno + ')\n';
});