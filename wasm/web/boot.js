// A classic script, which browsers run even where they refuse the page's
// module (opened from file://): it says so at once, instead of a status
// that never changes.
if (location.protocol === 'file:') {
  document.addEventListener('DOMContentLoaded', () => {
    document.getElementById('status').textContent =
      'This page was opened as a file, where browsers do not run its module scripts: serve its folder over HTTP.';
    document.documentElement.dataset.state = 'unavailable';
  });
}
