// Stand-in capture script: shows which hand-over the link names.
(function () {
  "use strict";
  var match = /(?:^#|&)sid=([^&]*)/.exec(window.location.hash);
  document.getElementById("status").textContent = match ? "会话 " + match[1] : "此功能尚未提供";
})();
