// Stand-in phone script: reads the access code from "#t=<code>", asks the service for the
// temple header and the template list, and lists the templates by name.
(function () {
  "use strict";
  var match = /(?:^#|&)t=([^&]*)/.exec(window.location.hash);
  var token = match ? decodeURIComponent(match[1]) : "";

  function api(path) {
    return fetch(path, { headers: { "X-Vornel-Token": token } }).then(function (r) {
      return r.json().then(function (body) {
        if (!r.ok) throw new Error(body.error || String(r.status));
        return body;
      });
    });
  }

  function show(text) {
    document.getElementById("status").textContent = text;
  }

  api("/api/info")
    .then(function (info) {
      document.getElementById("title").textContent = info.temple.title;
      if (info.temple.logo) document.getElementById("logo").src = info.temple.logo;
      return api("/api/templates");
    })
    .then(function (body) {
      var list = document.getElementById("templates");
      body.templates.forEach(function (t) {
        var item = document.createElement("li");
        item.className = "template";
        item.textContent = t.name + "（" + t.fields.length + " 项）";
        list.appendChild(item);
      });
      show("共 " + body.templates.length + " 个模板");
      document.body.setAttribute("data-loaded", "templates");
    })
    .catch(function (e) {
      show("载入失败：" + e.message);
      document.body.setAttribute("data-loaded", "error");
    });
})();
