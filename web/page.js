// The page: opens an image or makes a blank disk, runs KUKAKU on it in a
// Worker, draws its screen, sends it the keys typed, downloads the image
// with its changes and shows the listing of what was saved.
"use strict";

var kukakuPage = (function () {
  var $ = function (id) { return document.getElementById(id); };
  var canvas = $("screen"), typing = $("typing"), status = $("status");
  var worker = null;
  var page = {state: "none", unsaved: false, lastSave: null, listing: "", ended: null, screens: 0};
  var waiters = [];  // resolved with the next message of their type

  function setStatus(text) { status.textContent = text; }

  // The keys the PC-98 has, by the browser's name; F11 and F12 and the
  // browser's own shortcuts (Ctrl with a letter) stay the browser's.
  var NAMED = {ArrowUp: "UP", ArrowDown: "DOWN", ArrowLeft: "LEFT", ArrowRight: "RIGHT", Enter: "ENTER",
    Escape: "ESC", Backspace: "BS", Tab: "TAB", Delete: "DEL", Insert: "INS", Home: "HOME",
    PageDown: "ROLLUP", PageUp: "ROLLDOWN"};
  for (var f = 1; f <= 10; f++) NAMED["F" + f] = "F" + f;

  function send(message) { if (worker) worker.postMessage(message); }
  function typeText(text) {
    var bytes = KukakuScreen.sjisBytes(text);
    if (bytes.length) send({type: "bytes", bytes: bytes});
  }

  // Beeper through Web Audio, when the box is ticked: the timer's 2.4576 MHz
  // divided as the program set it.
  var audio = null, tone = null;
  function beeper(on, divisor) {
    if (!$("sound").checked) on = false;
    if (on && !audio) audio = new AudioContext();
    if (tone && !on) { tone.stop(); tone = null; }
    if (on && !tone && divisor) {
      tone = audio.createOscillator();
      tone.type = "square";
      tone.frequency.value = 2457600 / divisor;
      var gain = audio.createGain();
      gain.gain.value = 0.05;
      tone.connect(gain).connect(audio.destination);
      tone.start();
    }
  }

  function onMessage(event) {
    var m = event.data;
    if (m.type === "screen") {
      KukakuScreen.draw(canvas, m.codes, m.attrs, m.state === "ended" ? null : m.cursor);
      page.state = m.state;
      page.unsaved = m.unsaved;
      page.screens++;
      $("save").disabled = false;
    } else if (m.type === "ended") {
      page.ended = m.status;
      setStatus("KUKAKU has ended (status " + m.status + "). Save keeps its changes; Open starts again.");
    } else if (m.type === "error") {
      page.state = "failed";
      setStatus(m.text);
    } else if (m.type === "saved") {
      page.lastSave = m.blob;
      page.unsaved = false;
      if (!m.changed) {
        setStatus("No changes since the image was opened or last saved: nothing to save.");
      } else {
        var a = document.createElement("a");
        a.href = URL.createObjectURL(m.blob);
        a.download = m.name;
        document.body.appendChild(a);
        a.click();
        a.remove();
        setTimeout(function () { URL.revokeObjectURL(a.href); }, 60000);
        setStatus("Saved " + m.name + " (" + m.blob.size + " bytes).");
      }
    } else if (m.type === "listing") {
      page.listing = m.text;
      $("listing").textContent = m.text;
    } else if (m.type === "beeper") {
      beeper(m.on, m.divisor);
    } else if (m.type === "log") {
      console.log(m.text);
    }
    waiters = waiters.filter(function (w) {
      if (w.type !== m.type) return true;
      w.resolve(m);
      return false;
    });
  }
  function next(type) { return new Promise(function (resolve) { waiters.push({type: type, resolve: resolve}); }); }

  // A new Worker for each image: the program starts from its beginning.
  // Its script is the text of KukakuWorkerMain (worker-source.js), so that
  // a page from file:// can start it too.
  function open(message) {
    if (worker && page.unsaved && !confirm("The image has changes that are not saved. Open another all the same?"))
      return;
    if (worker) worker.terminate();
    var source = "(" + KukakuWorkerMain.toString() + ")();";
    worker = new Worker(URL.createObjectURL(new Blob([source], {type: "text/javascript"})));
    worker.onmessage = onMessage;
    worker.onerror = function (e) { setStatus("The program's Worker failed: " + e.message); };
    page.state = "starting";
    page.unsaved = false;
    page.ended = null;
    page.lastSave = null;
    $("save").disabled = true;
    setStatus("Opened " + message.name + ".");
    // ?clock=YYYY-MM-DDTHH:MM:SS fixes MS-DOS's date and time (for tests:
    // the volume serial numbers come from it).
    var clock = new URLSearchParams(location.search).get("clock");
    if (clock && /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d$/.test(clock)) message.clock = clock;
    worker.postMessage(message);
    typing.focus();
  }

  function openFile(file) {
    var known = /\.(hdi|nhd|thd)$/i.test(file.name);
    if (known) return open({type: "open", file: file, name: file.name, geometry: ""});
    // A raw image, unless its head shows a header: the geometry is asked;
    // left empty, the header or whole cylinders of 8 x 17 x 512 decide.
    var cylinders = file.size / (8 * 17 * 512);
    $("raw-hint").textContent = file.name + ": " + file.size + " bytes. Leave it empty for an image with " +
      "a header, or for " + (Number.isInteger(cylinders) ? cylinders + "/8/17/512" : "8 heads x 17 sectors") + ".";
    $("raw-geometry").value = "";
    var dialog = $("raw-dialog");
    dialog.onclose = function () {
      if (dialog.returnValue !== "ok") return;
      open({type: "open", file: file, name: file.name, geometry: $("raw-geometry").value.trim()});
    };
    dialog.showModal();
  }

  $("open-file").addEventListener("change", function () {
    var file = this.files[0];
    this.value = "";
    if (file) openFile(file);
  });
  $("open-blank").addEventListener("click", function () {
    var dialog = $("blank-dialog");
    dialog.onclose = function () {
      if (dialog.returnValue !== "ok") return;
      open({type: "open", name: $("blank-name").value.trim() || "blank.hdi", format: $("blank-format").value,
        geometry: $("blank-geometry").value.trim()});
    };
    dialog.showModal();
  });
  $("blank-format").addEventListener("change", function () {
    var name = $("blank-name");
    name.value = name.value.replace(/\.[^.]*$/, "") + "." + (this.value === "raw" ? "img" : this.value);
  });
  $("save").addEventListener("click", function () { send({type: "save"}); typing.focus(); });

  // Keys: the named ones at keydown; text (typed or from the IME when its
  // composition ends) from the hidden text box, as Shift-JIS bytes.
  canvas.addEventListener("mousedown", function (e) { e.preventDefault(); typing.focus(); });
  var composing = false;
  typing.addEventListener("keydown", function (e) {
    if (e.isComposing || e.keyCode === 229 || e.ctrlKey || e.altKey || e.metaKey) return;
    var name = NAMED[e.key];
    if (!name) return;
    e.preventDefault();
    send({type: "key", name: name});
  });
  typing.addEventListener("compositionstart", function () { composing = true; });
  typing.addEventListener("compositionend", function (e) {
    composing = false;
    typeText(e.data || typing.value);
    typing.value = "";
  });
  typing.addEventListener("input", function (e) {
    if (composing || e.isComposing) return;
    typeText(typing.value);
    typing.value = "";
  });
  window.addEventListener("beforeunload", function (e) {
    if (!page.unsaved) return;
    e.preventDefault();
    e.returnValue = "";
  });

  // For tests and scripts: open a File, type, wait, read the screen.
  page.openFile = openFile;
  page.open = open;
  page.key = function (name) { send({type: "key", name: name}); };
  page.type = typeText;
  page.save = function () { send({type: "save"}); return next("listing").then(function (m) { return m.text; }); };
  page.dump = function () { send({type: "dump"}); return next("dump").then(function (m) { return m.text; }); };
  page.next = next;
  return page;
})();
