// The page's Worker: KUKAKU on the image the page opened, mounted read-only
// by WORKERFS (its sectors read from the File when the program reads them),
// the program's writes held in memory; the download made from the File and
// the sectors written; the listing from a second instance of the program.
// Follows kukaku-page.js, which defines KukakuModule.
"use strict";

var kukaku = null;      // the running program's instance
var imageFile = null;   // the File opened, null for a blank disk
var imageName = "";
var geometryOption = "";  // --geometry 80=... for a raw image
var blankSaved = false;   // a blank disk exists nowhere until its first save

// The exports are called directly, not through ccall: while the program
// waits (an Asyncify sleep), ccall would hand back a promise that settles
// only when the program's own call does.
function post(message, transfer) { self.postMessage(message, transfer || []); }

// The name the image is mounted under: its format's extension, so that the
// program takes the format from the name as kukaku does; raw otherwise.
function mountName(name, format) {
  var ext = format || (name.match(/\.(hdi|nhd|thd)$/i) || [, "img"])[1].toLowerCase();
  return "image." + ext;
}

function start(message) {
  imageName = message.name;
  imageFile = message.file || null;
  blankSaved = false;
  // A raw image's geometry, for the run and for the listing; a blank disk
  // in a form with a header carries its own.
  var raw = message.file || message.format === "raw";
  geometryOption = message.geometry && raw ? "--geometry\n80=" + message.geometry + "\n" : "";
  KukakuModule({
    print: function (line) { post({type: "log", text: line}); },
    printErr: function (line) { post({type: "log", text: line}); },
    kukakuScreen: function (codes, attrs, state, column, row) {
      var unsaved = !!kukaku._web_unsaved();
      post({type: "screen", codes: codes, attrs: attrs, state: state, unsaved: unsaved, cursor: [column, row]},
        [codes.buffer, attrs.buffer]);
    },
    kukakuBeeper: function (on, divisor) { post({type: "beeper", on: !!on, divisor: divisor}); },
    kukakuEnded: function (status, why) { post({type: "ended", status: status, why: why}); },
  }).then(function (module) {
    kukaku = module;
    var options = message.clock ? "--clock\n" + message.clock + "\n" : "", blank = "";
    if (imageFile) {
      var name = mountName(imageFile.name, message.format);
      module.FS.mkdir("/image");
      module.FS.mount(module.FS.filesystems.WORKERFS, {blobs: [{name: name, data: imageFile}]}, "/image");
      options += "--disk\n80=/image/" + name + (message.format ? ",format=" + message.format : "") + "\n" +
        geometryOption;
    } else {
      blank = message.format + " " + message.geometry;
    }
    post({type: "started"});
    module.ccall("web_run", "number", ["string", "string"], [options, blank], {async: true})
      .then(function (status) {
        post({type: "error", text: module.UTF8ToString(module._web_error())});
      });
  });
}

// The image with the program's writes: the File's bytes (or the blank
// image's header and zeros) with each written sector put in, as a Blob
// whose unchanged parts the browser reads from the File only when the
// download is written.
function imageBlob() {
  var m = kukaku;
  var sectorSize = m._web_sector_size();
  var dataOffset = m._web_data_offset();
  var total = m._web_total_sectors();
  var count = m._web_snapshot();
  var parts = [], at = 0;  // the byte of the image the parts reach
  var zeros = null;
  function from(source, end) {  // the image's bytes from `at` to `end`
    if (end <= at) return;
    if (source) {
      parts.push(source.slice(at, end));
    } else {
      if (!zeros) zeros = new Uint8Array(1 << 20);
      for (var p = at; p < end; p += zeros.length) parts.push(zeros.subarray(0, Math.min(zeros.length, end - p)));
    }
    at = end;
  }
  if (!imageFile) {
    var headerBytes = m._web_header_bytes();
    var header = m._web_header();
    parts.push(m.HEAPU8.slice(header, header + headerBytes));
    at = headerBytes;
  }
  for (var i = 0; i < count; i++) {
    var number = m._web_sector_number(i);
    var data = m._web_sector_data(i);
    var offset = dataOffset + number * sectorSize;
    from(imageFile, offset);
    parts.push(m.HEAPU8.slice(data, data + sectorSize));
    at = offset + sectorSize;
  }
  from(imageFile, imageFile ? imageFile.size : dataOffset + total * sectorSize);
  return new Blob(parts, {type: "application/octet-stream"});
}

// The listing of the saved image (what kukaku --list shows), from an
// instance of its own that reads the Blob.
function listing(blob, done) {
  var lines = [];
  KukakuModule({
    print: function (line) { lines.push(line); },
    printErr: function (line) { lines.push(line); },
  }).then(function (module) {
    // The listing names the file as the user does, unless the name would
    // read as options (a comma) or a path.
    var name = /^[^,\/]+$/.test(imageName) && imageName !== "." && imageName !== ".." ? imageName
      : mountName(imageName, "");
    module.FS.mkdir("/saved");
    module.FS.mount(module.FS.filesystems.WORKERFS, {blobs: [{name: name, data: blob}]}, "/saved");
    module.FS.chdir("/saved");
    var args = geometryOption ? ["--geometry", geometryOption.split("\n")[1]] : [];
    args.push("--list", name);
    try {
      module.callMain(args);
    } catch (e) {
      if (!(e && e.name === "ExitStatus")) lines.push(String(e));
    }
    done(lines.join("\n"));
  });
}

// Wakes the program when it sleeps waiting for a key.
function wake() {
  var w = kukaku.kukakuWake;
  kukaku.kukakuWake = null;
  if (w) w();
}

self.onmessage = function (event) {
  var message = event.data;
  if (message.type === "open") {
    start(message);
  } else if (message.type === "key" && kukaku) {
    var name = kukaku.allocateUTF8(message.name);
    kukaku._web_key_name(name);
    kukaku._free(name);
    wake();
  } else if (message.type === "bytes" && kukaku) {
    for (var i = 0; i < message.bytes.length; i++) kukaku._web_key_byte(message.bytes[i]);
    wake();
  } else if (message.type === "save" && kukaku) {
    var changed = !!kukaku._web_unsaved() || (!imageFile && !blankSaved);
    var blob = imageBlob();
    kukaku._web_saved();
    blankSaved = true;
    post({type: "saved", blob: blob, changed: changed, name: imageName});
    listing(blob, function (text) { post({type: "listing", text: text}); });
  } else if (message.type === "unsaved" && kukaku) {
    post({type: "unsaved", unsaved: !!kukaku._web_unsaved()});
  } else if (message.type === "dump" && kukaku) {
    post({type: "dump", text: kukaku.UTF8ToString(kukaku._web_screen_dump())});
  }
};
