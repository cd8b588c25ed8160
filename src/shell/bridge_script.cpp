#include "shell/app.hpp"

namespace quillvane::shell {

// The page's side of the bridge, as `window.__QUILLVANE_INTERNALS__`:
//   invoke(cmd, args = {}) -> Promise: fulfilled with the reply as parsed
//     JSON, rejected with the error (a plain text for the program's commands).
//   invokeJson(cmd, argsJson) -> the same, the argument object given as its
//     JSON text, or as the pieces of that text in order, each a text or its
//     UTF-8 bytes in a Uint8Array (a caller that keeps a large argument's
//     text in pieces).
//   transformCallback(fn, once = false) -> number: a callback the shell can
//     run; events ("plugin:event|listen" with {event, target, handler}) and
//     channels use it. Event deliveries are {event, id, payload}.
//   unregisterCallback(id).
//   Channel: new Channel(onmessage); passed as an argument it travels as
//     "__CHANNEL__:{id}" and each message reaches onmessage.
// The window's close request is the event "shell://close-requested" to the
// window "main"; while the page listens to it, the page decides and sends
// "plugin:window|destroy" unless its handler vetoed.
const char* bridge_script() {
  return R"JS((function () {
  'use strict';
  if (window.__QUILLVANE_INTERNALS__) return;
  var port = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillvane;
  var callbacks = new Map();
  var next = 1;

  function transformCallback(callback, once) {
    var id = next++;
    callbacks.set(id, { callback: callback, once: !!once });
    return id;
  }
  function unregisterCallback(id) {
    callbacks.delete(id);
  }
  function run(id, message) {
    var entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    try {
      entry.callback(message);
    } catch (e) {
      setTimeout(function () { throw e; });
    }
  }

  // Large replies are handed over by the web process's extension, each
  // under a number that the message's reply then carries; whichever of the
  // two comes first waits for the other.
  var handed = new Map();
  var awaited = new Map();
  function handOver(token, value, error) {
    var entry = { value: value, error: error };
    var waiter = awaited.get(token);
    if (waiter) {
      awaited.delete(token);
      waiter(entry);
    } else {
      handed.set(token, entry);
    }
  }
  function takeHanded(token) {
    var entry = handed.get(token);
    var got = entry ? Promise.resolve(entry) : new Promise(function (resolve) { awaited.set(token, resolve); });
    handed.delete(token);
    return got.then(function (e) {
      if (typeof e.error === 'string') throw e.error;
      return e.value;
    });
  }

  function Channel(onmessage) {
    var self = this;
    this.onmessage = typeof onmessage === 'function' ? onmessage : function () {};
    this.id = transformCallback(function (message) { self.onmessage(message); });
  }
  Channel.prototype.toJSON = function () { return '__CHANNEL__:' + this.id; };

  function invoke(cmd, args) {
    if (typeof cmd !== 'string') return Promise.reject('The command name must be a text');
    if (!port) return Promise.reject('The shell bridge is not available');
    var text;
    try {
      text = JSON.stringify({ cmd: cmd, args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(e));
    }
    return post([text], text.length);
  }
  function invokeJson(cmd, argsJson) {
    if (typeof cmd !== 'string') return Promise.reject('The command name must be a text');
    if (!port) return Promise.reject('The shell bridge is not available');
    var pieces = typeof argsJson === 'string' ? [argsJson] : argsJson;
    var size = 0;
    var ok = Array.isArray(pieces) && pieces.every(function (p) {
      if (typeof p === 'string') size += p.length;
      else if (p instanceof Uint8Array) size += p.byteLength;
      else return false;
      return true;
    });
    if (!ok) return Promise.reject('The arguments must be a JSON text');
    return post(['{"cmd":' + JSON.stringify(cmd) + ',"args":'].concat(pieces, ['}']), size);
  }
  // A message of 256 KiB or more leaves through the window's extension
  // when it is there, in the pieces it came in; the script message then
  // only names it.
  var utf8 = new TextDecoder();
  function post(parts, size) {
    var send = window.__quillvaneSendLarge;
    var token = size >= 262144 && typeof send === 'function' ? send(parts) : -1;
    var text = token >= 0 ? '{"bulk":' + token + '}'
      : parts.map(function (p) { return typeof p === 'string' ? p : utf8.decode(p); }).join('');
    // The answer is the reply's JSON text, or the number of a large reply
    // handed over apart; a failure rejects with an Error whose message is
    // the error text.
    return port.postMessage(text).then(
      function (reply) { return typeof reply === 'number' ? takeHanded(reply) : JSON.parse(reply); },
      function (e) { throw e instanceof Error ? e.message : e; }
    );
  }

  var internals = Object.freeze({
    invoke: invoke,
    invokeJson: invokeJson,
    transformCallback: transformCallback,
    unregisterCallback: unregisterCallback,
    Channel: Channel,
    __deliverAll: function (batch) {
      JSON.parse(batch).forEach(function (d) {
        d[2].forEach(function (t) { run(t[0], { event: d[0], id: t[1], payload: d[1] }); });
      });
    },
    __callback: function (id, payload) { run(id, JSON.parse(payload)); },
    __bulk: handOver
  });
  Object.defineProperty(window, '__QUILLVANE_INTERNALS__', { value: internals, enumerable: false, configurable: false, writable: false });
})();
)JS";
}

}  // namespace quillvane::shell
