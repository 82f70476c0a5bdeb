// Runs before the first frame, so the launch screen paints in the right theme and the mini
// page never flashes it. A file of its own because the page allows no inline script.
(function () {
  var root = document.documentElement;
  if (window.location.hash.indexOf('#mini') === 0) root.setAttribute('data-mini', '');
  try {
    if (window.localStorage.getItem('last-theme') === 'light') root.setAttribute('data-splash', 'light');
  } catch (e) {
    // Storage unreadable: dark is the default.
  }
})();
