// A stand-in for the shell's script message handler, installed before the page's scripts.
// It answers the native commands from memory (state files, tokens, device identity, the
// offline store's account) and lets a test deliver events. `seed` comes from the test:
// { states, tokens, deviceId, hardware, version, locale, offline: { playlists, completed },
// failing: { cmd: errorText }, hang: [cmd] }.
// The HTTP client for pages answers from `window.__fakeService(request)`, a function the test
// exposes: it gets {method, url, headers, body} and answers {status, headers, body} (body a
// text), or {error} for a transport failure. Without it every request fails as offline.
(function install(seed) {
  var states = Object.assign({}, seed.states || {});
  var tokens = seed.tokens === undefined ? null : seed.tokens;
  var deviceId = seed.deviceId === undefined ? null : seed.deviceId;
  var listeners = {};
  var nextListener = 1;
  var calls = [];
  var offline = Object.assign({ playlists: [], completed: [] }, seed.offline || {});
  var openAccount = null;
  var requests = {};
  var nextRequest = 1;

  function utf8Base64(text) {
    var bytes = new TextEncoder().encode(text);
    var binary = '';
    for (var i = 0; i < bytes.length; i++) binary += String.fromCharCode(bytes[i]);
    return btoa(binary);
  }

  function deliver(event, payload) {
    if (!listeners[event] || !Object.keys(listeners[event]).length) return false;
    if (typeof window.__shell_event === 'function') window.__shell_event({ event: event, payload: payload });
    return true;
  }

  var handlers = {
    tokens_get: function () { return tokens; },
    tokens_set: function (a) { tokens = a.tokens; return null; },
    tokens_clear: function () { tokens = null; return null; },
    state_load: function (a) { return Object.prototype.hasOwnProperty.call(states, a.name) ? states[a.name] : null; },
    state_save: function (a) { states[a.name] = a.json; return null; },
    device_id: function () { return deviceId; },
    device_id_forget: function () { deviceId = null; return null; },
    device_hardware: function () { return seed.hardware || { brand: 'Test Maker', model: 'Test Model' }; },
    dev_access_token: function () { return null; },
    clipboard_text: function () { return seed.clipboard || null; },
    autostart_set: function () { return null; },
    media_update: function () { return null; },
    tray_set_playing: function () { return null; },
    offline_open_account: function (a) { openAccount = a.account; return null; },
    offline_close_account: function () { openAccount = null; return null; },
    offline_set_online: function () { return null; },
    offline_wipe: function () {
      if (openAccount === null) throw 'offline-unavailable';
      offline = { playlists: [], completed: [] };
      return null;
    },
    offline_playlists: function () {
      if (openAccount === null) throw 'offline-unavailable';
      return offline.playlists;
    },
    offline_completed_ids: function () {
      if (openAccount === null) throw 'offline-unavailable';
      return offline.completed;
    },
    'plugin:http|fetch': function (a) {
      var rid = nextRequest++;
      requests[rid] = { method: a.method, url: a.url, headers: a.headers, body: a.body };
      return rid;
    },
    'plugin:http|fetch_send': function (a) {
      var request = requests[a.rid];
      if (!request) throw 'request cancelled';
      if (typeof window.__fakeService !== 'function') throw 'http client unavailable';
      var body = request.body && request.body.text !== undefined ? request.body.text : null;
      return window.__fakeService({ method: request.method, url: request.url, headers: request.headers, body: body }).then(function (reply) {
        if (!requests[a.rid]) throw 'request cancelled';
        if (reply.error) throw reply.error;
        request.reply = reply;
        var headers = Object.keys(reply.headers || {}).map(function (k) { return [k.toLowerCase(), String(reply.headers[k])]; });
        return { status: reply.status, statusText: '', headers: headers, url: request.url, redirected: false };
      });
    },
    'plugin:http|fetch_read_body': function (a) {
      var request = requests[a.rid];
      if (!request || !request.reply) throw 'request cancelled';
      delete requests[a.rid];
      return { data: utf8Base64(request.reply.body || ''), done: true };
    },
    'plugin:http|fetch_cancel': function (a) { delete requests[a.rid]; return null; },
    'plugin:http|fetch_cancel_body': function (a) { delete requests[a.rid]; return null; },
    'plugin:app|version': function () { return seed.version || '1.0.1'; },
    'plugin:os|locale': function () { return seed.locale || 'fa-IR'; },
    'plugin:event|listen': function (a) {
      var id = nextListener++;
      (listeners[a.event] = listeners[a.event] || {})[id] = a.target;
      return id;
    },
    'plugin:event|unlisten': function (a) {
      if (listeners[a.event]) delete listeners[a.event][a.id];
      return null;
    },
    'plugin:event|emit': function (a) { deliver(a.event, a.payload); return null; },
    'plugin:event|emit_to': function (a) { deliver(a.event, a.payload); return null; },
  };
  ['minimize', 'toggle_maximize', 'close', 'hide', 'show', 'set_focus', 'destroy'].forEach(function (op) {
    handlers['plugin:window|' + op] = function () { return null; };
  });
  handlers['plugin:window|is_maximized'] = function () { return false; };
  handlers['plugin:window|is_minimized'] = function () { return false; };
  handlers['plugin:window|is_visible'] = function () { return true; };

  window.__shell_meta = { window: seed.window || 'main', webview: seed.window || 'main' };
  window.__fakeBridge = {
    calls: calls,
    states: function () { return states; },
    tokens: function () { return tokens; },
    openAccount: function () { return openAccount; },
    emit: deliver,
    /** A fixture page answers a command of its own (the offline store, say). */
    handle: function (cmd, fn) { handlers[cmd] = fn; },
    listening: function (event) { return !!listeners[event] && Object.keys(listeners[event]).length > 0; },
  };
  window.webkit = {
    messageHandlers: {
      ipc: {
        postMessage: function (text) {
          var msg = JSON.parse(text);
          calls.push(msg);
          var failing = seed.failing || {};
          if ((seed.hang || []).indexOf(msg.cmd) >= 0) return new Promise(function () {});
          var answer;
          if (Object.prototype.hasOwnProperty.call(failing, msg.cmd)) answer = Promise.reject(failing[msg.cmd]);
          else if (!handlers[msg.cmd]) answer = Promise.reject('Command ' + msg.cmd + ' not found');
          else answer = new Promise(function (resolve) { resolve(handlers[msg.cmd](msg.args || {})); });
          return answer.then(
            function (value) { return { ok: value === undefined ? null : value }; },
            function (error) { return { err: error }; }
          ).then(function (reply) {
            return new Promise(function (resolve) { setTimeout(function () { resolve(JSON.stringify(reply)); }, 0); });
          });
        },
      },
    },
  };
})(window.__fakeBridgeSeed || {});
