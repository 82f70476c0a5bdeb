// A stand-in for the shell's script message handler, installed before the page's scripts.
// It answers the native commands from memory (state files, tokens, device identity) and lets
// a test deliver events. `seed` comes from the test: { states, tokens, deviceId, hardware,
// version, locale, visible, failing: { cmd: errorText }, hang: [cmd] }.
(function install(seed) {
  var states = Object.assign({}, seed.states || {});
  var tokens = seed.tokens === undefined ? null : seed.tokens;
  var deviceId = seed.deviceId === undefined ? null : seed.deviceId;
  var listeners = {};
  var nextListener = 1;
  var calls = [];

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
    show_snap_overlay: function () { return null; },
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
  ['minimize', 'show', 'set_focus', 'destroy'].forEach(function (op) {
    handlers['plugin:window|' + op] = function () { return null; };
  });
  // The window's state as the shell would keep it: maximising resizes the window, closing asks
  // a listening page first (the page then hides or destroys), hiding makes it invisible.
  var win = { maximized: false, visible: seed.visible === undefined ? true : seed.visible };
  handlers['plugin:window|toggle_maximize'] = function () {
    win.maximized = !win.maximized;
    setTimeout(function () { deliver('window://resized', { width: 1280, height: 800 }); }, 0);
    return null;
  };
  handlers['plugin:window|close'] = function () {
    setTimeout(function () { deliver('window://close-requested', null); }, 0);
    return null;
  };
  handlers['plugin:window|hide'] = function () { win.visible = false; return null; };
  handlers['plugin:window|is_maximized'] = function () { return win.maximized; };
  handlers['plugin:window|is_minimized'] = function () { return false; };
  handlers['plugin:window|is_visible'] = function () { return win.visible; };

  window.__shell_meta = { window: seed.window || 'main', webview: seed.window || 'main' };
  window.__fakeBridge = {
    calls: calls,
    states: function () { return states; },
    tokens: function () { return tokens; },
    emit: deliver,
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
          var reply;
          if (Object.prototype.hasOwnProperty.call(failing, msg.cmd)) reply = { err: failing[msg.cmd] };
          else if (!handlers[msg.cmd]) reply = { err: 'Command ' + msg.cmd + ' not found' };
          else reply = { ok: handlers[msg.cmd](msg.args || {}) };
          return new Promise(function (resolve) { setTimeout(function () { resolve(JSON.stringify(reply)); }, 0); });
        },
      },
    },
  };
})(window.__fakeBridgeSeed || {});
