// Script texts that the WebKitGTK host puts into the page.
#pragma once

#include <cstddef>
#include <string>

namespace vornel::platform::detail {

// The name of the script message channel between the page and the host.
inline constexpr const char* BRIDGE_CHANNEL = "vornelBridge";

// Replies longer than this many bytes are pulled by the page in pieces of this size: one
// script message carrying hundreds of MiB as a single string costs several copies of it at
// once on both sides, while pieces keep the peak near the reply's own size and are faster.
inline constexpr std::size_t REPLY_PIECE_BYTES = 16u * 1024u * 1024u;

// Replies of at least this many bytes go through shared memory when the page process has
// the window host's extension (bridge_extension.cpp): the host writes the reply text into a
// shared memory file, hands it to the extension with the user message SHARED_REPLY_MESSAGE,
// and answers the call's message {"shared": token}; the bridge script then gets the text
// from SHARED_REPLY_FUNCTION, which the extension puts on the main frame's window.
inline constexpr std::size_t SHARED_REPLY_MIN_BYTES = 64u * 1024u;
inline constexpr const char* SHARED_REPLY_MESSAGE = "vornel-bridge-reply";
inline constexpr const char* SHARED_REPLY_FUNCTION = "__vornelBridgeReply";

// The extension's function that sends a call over the page's private channel
// (bridge_wire.h, bridge_extension.cpp); the bridge script takes it as it takes
// SHARED_REPLY_FUNCTION.
inline constexpr const char* CHANNEL_FUNCTION = "__vornelBridgeCall";

// Injected at the start of the main frame's document only, before the page's own scripts;
// frames inside the page get no bridge. "@NAMES@" is replaced with the JSON list of the
// published method names, "@KEY@" with the window's bridge key, "@CHANNEL_BYTES@" with the
// longest channel message (CHANNEL_MESSAGE_BYTES of bridge_wire.h).
//
// Every message carries the key, which only this script knows: the message channel itself
// is open to every frame of the window, and the host answers a message without the key, or
// one sent while the window shows a document that is not the page's, with an error reply.
// A call sends {"key", "call", "args"} and awaits the message's reply: either the reply
// envelope {"ok", "value"} as JSON text, or, for a long reply, {"token", "pieces"}, after
// which the page pulls each piece with {"key", "pull", "index"} and parses the joined text.
// When the extension's function is there, the call also says {"shared": true}, and a long
// reply is {"shared": token}, whose text the function gives (see SHARED_REPLY_MIN_BYTES).
// A call that has not answered within a few seconds replies {"wait"} instead, and the page
// sends {"key", "wait"} with that value, whose reply is again one of these three.
// When the extension's channel function is there, a call goes over the page's channel
// instead, with the same {"key", "call", "args"} text; the answer is the envelope, or the
// text of a string result, and a call the channel does not take goes by script messages.
// The host writes NaN and Infinity as such (JSON has no form for them), so a text that
// JSON.parse refuses is read as a script literal instead. The functions used are taken
// before the page's scripts run, so a later change to them cannot see the key.
inline constexpr const char* BRIDGE_PAGE_SCRIPT = R"JS((function () {
  'use strict';
  const channel = window.webkit.messageHandlers.@CHANNEL@;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parseJson = JSON.parse;
  const key = @KEY@;
  const takeShared = window.@SHARED@;
  if (takeShared !== undefined) delete window.@SHARED@;
  const callChannel = window.@CHANNEL_CALL@;
  if (callChannel !== undefined) delete window.@CHANNEL_CALL@;
  const later = setTimeout;
  const send = (message) => post(stringify(message));
  const parse = (text) => {
    try {
      return parseJson(text);
    } catch (e) {
      return Function('"use strict"; return (' + text + ');')();
    }
  };
  // The text is handed over at once when it came before the call asked for it (the usual
  // case: the host sends it before the reply). Else the extension hands it over when it comes,
  // outside any task of the page, and the promise is settled in a task of its own, so that
  // the call goes on at once.
  const shared = (token) => new Promise((resolve) => {
    let asking = true;
    takeShared(token, (text) => {
      if (asking) resolve(text);
      else later(() => resolve(text), 0);
    });
    asking = false;
  });
  // The answer of a call over the channel, in a task of its own: the extension hands it over
  // outside any task of the page, where a settled promise would not go on until some later
  // task.
  const settle = (resolve, reject, answer, isString) => {
    try {
      if (isString) {
        resolve(answer);
        return;
      }
      const envelope = parse(answer);
      if (envelope.ok) resolve(envelope.value === undefined ? null : envelope.value);
      else reject(envelope.value);
    } catch (e) {
      reject(e);
    }
  };
  // A call by script messages, for a page process without the extension's channel or a call
  // that the channel does not take.
  async function callByMessages(name, args) {
    const message = {key: key, call: name, args: args};
    if (typeof takeShared === 'function') message.shared = true;
    let first = parse(await send(message));
    while ('wait' in first) first = parse(await send({key: key, wait: first.wait}));
    let envelope = first;
    if ('shared' in first) {
      envelope = parse(await shared(first.shared));
    } else if (!('ok' in first)) {
      const pieces = [];
      for (let i = 0; i < first.pieces; i++) {
        pieces.push(await send({key: key, pull: first.token, index: i}));
      }
      envelope = parse(pieces.join(''));
    }
    if (envelope.ok) return envelope.value === undefined ? null : envelope.value;
    throw envelope.value;
  }
  // A call over the channel, which answers (text, isString): the envelope's JSON text, or
  // the text of a string result itself. The channel path is kept to one promise and small
  // functions: it is what every call runs, and a young page runs it before the script
  // engine has compiled it.
  // A text longer than a channel message in UTF-16 units is longer in UTF-8 bytes too: it
  // is not even handed to the extension.
  const call = (typeof callChannel !== 'function') ? callByMessages : (name, args) =>
    new Promise((resolve, reject) => {
      const text = stringify({key: key, call: name, args: args});
      const sent = text.length <= @CHANNEL_BYTES@ && callChannel(text, (answer, isString) => {
        later(settle, 0, resolve, reject, answer, isString);
      });
      if (!sent) resolve(callByMessages(name, args));
    });
  const api = {};
  for (const name of @NAMES@) api[name] = (...args) => call(name, args);
  window.pywebview = {api: api};
  const announce = () => setTimeout(() => window.dispatchEvent(new CustomEvent('pywebviewready')), 0);
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', announce, {once: true});
  } else {
    announce();
  }
})();)JS";

// The body of the async function that evaluates a script for evaluate_js; the script text
// arrives as the argument "script". The answer is JSON text: {"ok": true, "value"} or
// {"ok": false, "name", "message", "reason"}, where reason is the thrown or rejection value
// (an Error as {name, message, stack}).
// The end shared by both bodies: the caught error as the failure answer.
inline constexpr const char* PAGE_ANSWER_CATCH = R"JS(
  } catch (e) {
    const describe = (e) => (e instanceof Error)
        ? {name: String(e.name), message: String(e.message), stack: String(e.stack || '')} : e;
    let reason;
    try {
      reason = JSON.parse(JSON.stringify(describe(e) === undefined ? null : describe(e)));
    } catch (_) {
      reason = String(e);
    }
    const name = (e instanceof Error) ? String(e.name) : 'Error';
    const message = (e instanceof Error) ? String(e.message) : String(e);
    return JSON.stringify({ok: false, name: name, message: message, reason: reason});
  }
)JS";

inline const std::string EVALUATE_BODY = std::string(R"JS(
  try {
    const value = await (0, eval)(script);
    return JSON.stringify({ok: true, value: value === undefined ? null : value});)JS") +
                                         PAGE_ANSWER_CATCH;

// The body of the async function that calls window[name](...JSON.parse(args)) for
// call_js_function; its answer has the form of EVALUATE_BODY's. The function is looked up
// and called with the page's own window as this.
inline const std::string CALL_FUNCTION_BODY = std::string(R"JS(
  try {
    const fn = window[name];
    if (typeof fn !== 'function') throw new TypeError('window.' + name + ' is not a function');
    const value = await fn.apply(window, JSON.parse(args));
    return JSON.stringify({ok: true, value: value === undefined ? null : value});)JS") +
                                              PAGE_ANSWER_CATCH;

}  // namespace vornel::platform::detail
