// Stand-in capture script: shows which hand-over the link names. With "test=1" in the link's
// fragment (the project's browser test) it draws a picture on a canvas and uploads it as
// image/jpeg under the link's access code and hand-over id, as the real page sends a photo.
(function () {
  "use strict";
  function param(name) {
    var match = new RegExp("(?:^#|&)" + name + "=([^&]*)").exec(window.location.hash);
    return match ? decodeURIComponent(match[1]) : "";
  }
  var status = document.getElementById("status");
  var sid = param("sid");
  status.textContent = sid ? "会话 " + sid : "此功能尚未提供";
  if (param("test") !== "1" || !sid) return;

  var canvas = document.createElement("canvas");
  canvas.width = 320;
  canvas.height = 240;
  var g = canvas.getContext("2d");
  g.fillStyle = "#ffffff";
  g.fillRect(0, 0, 320, 240);
  g.fillStyle = "#b91c1c";
  g.fillRect(40, 30, 240, 180);
  canvas.toBlob(function (blob) {
    fetch("/api/template-capture?t=" + encodeURIComponent(param("t")) +
          "&sid=" + encodeURIComponent(sid), {
      method: "POST",
      headers: { "Content-Type": "image/jpeg" },
      body: blob
    })
      .then(function (r) {
        return r.json().then(function (body) {
          status.setAttribute("data-upload", r.ok && body.ok ? "done" : "failed");
          status.textContent = r.ok && body.ok ? "已上传" : "上传失败：" + (body.error || r.status);
        });
      })
      .catch(function (e) {
        status.setAttribute("data-upload", "failed");
        status.textContent = "上传失败：" + e;
      });
  }, "image/jpeg", 0.9);
})();
