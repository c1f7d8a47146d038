// Test data for the window host's end-to-end test: run inside a frame of the test page, it
// looks for the bridge, writes messages to the bridge's channel by hand (no key, a guessed
// key, a pull of a long reply) and posts what it got to the page.
(async function () {
  const report = {hasBridge: typeof window.pywebview !== 'undefined', replies: []};
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.vornelBridge;
  report.hasChannel = Boolean(channel);
  if (channel) {
    const messages = [
      {call: 'touch', args: ['frame']},
      {key: '0123456789abcdef0123456789abcdef', call: 'touch', args: ['frame']},
      {key: '', pull: '1', index: 0},
    ];
    for (const message of messages) {
      try {
        report.replies.push(JSON.parse(await channel.postMessage(JSON.stringify(message))));
      } catch (e) {
        report.replies.push({thrown: String(e)});
      }
    }
  }
  window.parent.postMessage(report, '*');
})();
