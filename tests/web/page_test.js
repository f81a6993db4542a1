// The web page in headless Chromium against the native kukaku: each case
// opens an image on the page (through its file input), types the keys
// (through the browser's key and text input), saves (through the download),
// and compares the screen and the image's bytes with those of the native
// build run with the same keys as a --script.
//
//   node tests/web/page_test.js BUILD_WEB_DIR NATIVE_KUKAKU
"use strict";
const assert = require("assert");
const crypto = require("crypto");
const {execFileSync} = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const {Browser, chromiumPath} = require("./browser");

const [buildWeb, nativeKukaku] = process.argv.slice(2);
const http = require("http");

const CLOCK = "2027-01-02T12:34:56";
const pageDir = path.resolve(buildWeb, "page");
const fileUrl = "file://" + path.join(pageDir, "index.html") + "?clock=" + CLOCK;

// The page's folder from a plain web server, as it would be published.
function serve() {
  const types = {".html": "text/html", ".js": "text/javascript", ".css": "text/css"};
  const server = http.createServer((request, response) => {
    const name = path.basename(new URL(request.url, "http://x").pathname) || "index.html";
    const file = path.join(pageDir, name);
    if (!fs.existsSync(file)) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, {"Content-Type": types[path.extname(name)] || "application/octet-stream"});
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// The keys the page takes by name, as the browser reports them.
const KEYS = {
  ENTER: ["Enter", 13], ESC: ["Escape", 27], UP: ["ArrowUp", 38], DOWN: ["ArrowDown", 40],
  LEFT: ["ArrowLeft", 37], RIGHT: ["ArrowRight", 39], BS: ["Backspace", 8],
};

// Key paths through the program's bars (the drive list first).
const VOLUME_BAR = ["ENTER", "RIGHT", "RIGHT", "RIGHT", "ENTER"];
const INIT_PC98 = [...VOLUME_BAR, "ENTER", "ENTER", "y", "SPACE", "ENTER", "ESC"];
const ALLOCATE = ["ENTER", "ENTER", "ENTER"];

function sha256(file) {
  const h = crypto.createHash("sha256");
  const fd = fs.openSync(file, "r");
  const buffer = Buffer.alloc(1 << 20);
  let n;
  while ((n = fs.readSync(fd, buffer, 0, buffer.length, null)) > 0) h.update(buffer.subarray(0, n));
  fs.closeSync(fd);
  return h.digest("hex");
}

// The keys as a --script: names as they are, text quoted.
function keyScript(keys) {
  return keys.map((k) => (k.ime ? JSON.stringify(k.ime) : KEYS[k] || k === "SPACE" ? k : JSON.stringify(k)))
    .join(" ") + "\n";
}

function runNative(dir, image, options, keys) {
  fs.writeFileSync(path.join(dir, "keys"), keyScript(keys));
  const start = Date.now();
  execFileSync(nativeKukaku, ["--disk", "80=" + image, ...options, "--boot-code", "open", "--clock", CLOCK,
    "--script", path.join(dir, "keys"), "--screen", path.join(dir, "native-screen")], {stdio: "ignore"});
  const ms = Date.now() - start;
  return {screen: fs.readFileSync(path.join(dir, "native-screen"), "utf8"), sha: sha256(image), ms};
}

async function type(page, key) {
  const before = await page.evaluate("kukakuPage.screens");
  if (key.ime) {
    // The IME's composition, then its end: the text arrives as the
    // composition's result.
    await page.send("Input.imeSetComposition", {text: key.ime, selectionStart: key.ime.length,
      selectionEnd: key.ime.length});
    await page.send("Input.insertText", {text: key.ime});
  } else if (KEYS[key]) {
    const [name, code] = KEYS[key];
    for (const t of ["rawKeyDown", "keyUp"])
      await page.send("Input.dispatchKeyEvent", {type: t, key: name, code: name, windowsVirtualKeyCode: code});
  } else {
    await page.send("Input.insertText", {text: key === "SPACE" ? " " : key});
  }
  await page.until(`kukakuPage.ended !== null || (kukakuPage.screens > ${before} && kukakuPage.state === "waiting")`);
}

// Opens the image on the page (the raw dialog answered with geometry when
// one is given), types the keys, saves, and gives the screen, the saved
// image's sha256 and the listing.
async function runPage(browser, pageUrl, dir, image, geometry, keys, blank, unchanged) {
  const page = await browser.open(pageUrl);
  const loaded = residentMiB(browser.child.pid);
  const downloads = path.join(dir, "downloads");
  fs.mkdirSync(downloads, {recursive: true});
  await browser.send("Browser.setDownloadBehavior", {behavior: "allow", downloadPath: downloads, eventsEnabled: true});
  if (blank) {
    await page.evaluate(`document.getElementById('open-blank').click();
      document.getElementById('blank-format').value = ${JSON.stringify(blank.format)};
      document.getElementById('blank-geometry').value = ${JSON.stringify(blank.geometry)};
      document.getElementById('blank-name').value = ${JSON.stringify(path.basename(image))};
      document.querySelector('#blank-dialog button[value=ok]').click(); true`);
  } else {
    const {root} = await page.send("DOM.getDocument");
    const {nodeId} = await page.send("DOM.querySelector", {nodeId: root.nodeId, selector: "#open-file"});
    await page.send("DOM.setFileInputFiles", {nodeId, files: [image]});
  }
  if (geometry !== undefined) {
    await page.until("document.getElementById('raw-dialog').open");
    await page.evaluate(`document.getElementById('raw-geometry').value = ${JSON.stringify(geometry)};
      document.getElementById('raw-ok').click(); true`);
  }
  const opened = Date.now();
  await page.until("kukakuPage.state === 'waiting'");
  const firstScreen = Date.now() - opened;
  await page.evaluate("document.getElementById('typing').focus(); true");
  for (const k of keys) await type(page, k);
  await page.until("kukakuPage.ended !== null");
  const ms = Date.now() - opened;
  // A blank disk left as it was loses nothing when the page is left, yet
  // its first save still downloads it.
  assert.strictEqual(await page.evaluate("kukakuPage.unsaved"), !unchanged,
    unchanged ? "nothing changed: leaving the page does not ask" : "the page knows of the changes (leaving it asks)");
  const screen = await page.evaluate("kukakuPage.dump()");
  const done = browser.waitEvent("Browser.downloadProgress", (p) => p.state === "completed", 120000);
  const listing = await page.evaluate("kukakuPage.save()");
  await done;
  assert.ok(!(await page.evaluate("kukakuPage.unsaved")), "saved: leaving the page no longer asks");
  // Saved again without a change: nothing to download, and the page says so.
  await page.evaluate("kukakuPage.save(), true");
  await page.until("document.getElementById('status').textContent.startsWith('No changes')");
  const saved = path.join(downloads, path.basename(image));
  await browser.send("Target.closeTarget", {targetId: page.targetId});
  return {screen, sha: sha256(saved), listing, loaded, ms, firstScreen};
}

// A sparse raw PC/AT image of cylinders x 16 x 63 sectors of 512 bytes,
// holding nothing but the 55 AA mark of sector 0.
function rawPcatImage(image, cylinders) {
  fs.writeFileSync(image, Buffer.alloc(0));
  fs.truncateSync(image, cylinders * 16 * 63 * 512);
  const fd = fs.openSync(image, "r+");
  fs.writeSync(fd, Buffer.from([0x55, 0xAA]), 0, 2, 510);
  fs.closeSync(fd);
  return image;
}

const cases = [
  {
    name: "PC-98 creation with FAT16 on an HDI",
    make: (dir) => {
      const image = path.join(dir, "disk.hdi");
      execFileSync(nativeKukaku, ["--new-image", image, "--geometry", "615/8/17/512"], {stdio: "ignore"});
      return image;
    },
    keys: [...INIT_PC98.slice(0, -1), ...ALLOCATE, "2", "0", "ENTER", "WORK", "ENTER", "y", "ESC"],
    listed: /FAT16/,
  },
  {
    name: "PC/AT creation and the IPL on a raw image, its geometry asked, the page from a web server",
    served: true,
    make: (dir) => rawPcatImage(path.join(dir, "disk.img"), 100),
    geometry: "100/16/63/512",
    nativeOptions: ["--geometry", "80=100/16/63/512"],
    keys: [...ALLOCATE, "1", "2", "ENTER", "y", "RIGHT", "RIGHT", "RIGHT", "ENTER", "LEFT", "ENTER", "ESC"],
    listed: / 06 fat16 /,
  },
  {
    name: "the PC-98 initialisation, the name typed through the IME",
    make: (dir) => {
      const image = path.join(dir, "disk.nhd");
      execFileSync(nativeKukaku, ["--new-image", image, "--geometry", "300/8/17/512"], {stdio: "ignore"});
      return image;
    },
    keys: [...INIT_PC98.slice(0, -1), ...ALLOCATE, "ENTER", {ime: "領域"}, "ENTER", "y", "ESC"],
    listed: /FAT16/,
  },
  {
    name: "a blank NHD made on the page, initialised and partitioned",
    blank: {format: "nhd", geometry: "200/8/17/512"},
    make: (dir) => {  // the native run's image; the page makes its own
      const image = path.join(dir, "made.nhd");
      execFileSync(nativeKukaku, ["--new-image", image, "--geometry", "200/8/17/512"], {stdio: "ignore"});
      return image;
    },
    keys: [...INIT_PC98.slice(0, -1), ...ALLOCATE, "ENTER", "ENTER", "y", "ESC"],
    listed: /made\.nhd/,
  },
  {
    name: "a blank HDI made on the page and left as it was: its save downloads the blank image",
    blank: {format: "hdi", geometry: "100/8/17/512"},
    make: (dir) => {
      const image = path.join(dir, "empty.hdi");
      execFileSync(nativeKukaku, ["--new-image", image, "--geometry", "100/8/17/512"], {stdio: "ignore"});
      return image;
    },
    keys: ["ESC"],
    unchanged: true,
    listed: /empty\.hdi/,
  },
  {
    // A 2 GiB sparse PC/AT image: opened and saved without being held in
    // memory (the Chromium processes' memory is sampled; the limit is on
    // what the run adds to the browser with the page loaded).
    name: "a FAT16 creation on a 2 GiB image, memory held under 300 MiB",
    make: (dir) => rawPcatImage(path.join(dir, "big.img"), 4161),
    geometry: "4161/16/63/512",
    nativeOptions: ["--geometry", "80=4161/16/63/512"],
    keys: [...ALLOCATE, "ENTER", "LEFT", "ENTER", "y", "ESC"],
    listed: /FAT16/,
    memoryMiB: 300,
  },
];

// The memory of the browser's processes together, in MiB: the sum of their
// proportional set sizes (what each holds, its shared pages divided among
// the processes that share them).
function residentMiB(pid) {
  let total = 0;
  const children = (p) => {
    try {
      return fs.readFileSync(`/proc/${p}/task/${p}/children`, "utf8").split(" ").filter(Boolean).map(Number);
    } catch (e) {
      return [];
    }
  };
  const walk = (p) => {
    try {
      const rss = fs.readFileSync(`/proc/${p}/smaps_rollup`, "utf8").match(/Pss:\s+(\d+)/);
      if (rss) total += Number(rss[1]) / 1024;
    } catch (e) {
      return;
    }
    for (const c of children(p)) walk(c);
  };
  walk(pid);
  return total;
}

async function main() {
  if (!chromiumPath()) {
    console.log("SKIP: no chromium");
    return;
  }
  const browser = await Browser.launch();
  const server = await serve();
  let failed = 0;
  try {
    for (const c of cases) {
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kukaku-page-"));
      try {
        const image = c.make(dir);
        const copy = path.join(dir, "native-" + path.basename(image));
        fs.copyFileSync(image, copy);
        const native = runNative(dir, copy, c.nativeOptions || [], c.keys);
        let peak = 0;
        const sampler = setInterval(() => { peak = Math.max(peak, residentMiB(browser.child.pid)); }, 50);
        const url = c.served ? `http://127.0.0.1:${server.address().port}/index.html?clock=${CLOCK}` : fileUrl;
        const web = await runPage(browser, url, dir, image, c.geometry, c.keys, c.blank, c.unchanged).finally(() => clearInterval(sampler));
        if (c.memoryMiB) {
          // What the image and the program add to the browser with the page loaded.
          const added = peak - web.loaded;
          console.log(`  memory: ${web.loaded.toFixed(0)} MiB with the page loaded, at most ${peak.toFixed(0)} MiB ` +
            `during the run (${added.toFixed(0)} MiB more)`);
          assert.ok(added < c.memoryMiB, `the run added ${added.toFixed(0)} MiB`);
        }
        assert.strictEqual(web.sha, native.sha, "the image's sha256");
        assert.strictEqual(web.screen, native.screen, "the screen");
        assert.match(web.listing, c.listed, "the listing:\n" + web.listing);
        console.log(`ok: ${c.name} (page ${web.ms} ms, its first screen ${web.firstScreen} ms after the open; ` +
          `native ${native.ms} ms)`);
      } catch (e) {
        failed++;
        console.log("FAILED: " + c.name + "\n" + (e.stack || e));
      } finally {
        if (!process.env.KEEP) fs.rmSync(dir, {recursive: true, force: true});
      }
    }
  } finally {
    server.close();
    await browser.close();
  }
  if (failed) process.exit(1);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
