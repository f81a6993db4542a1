// kukaku.js (the web build's command line under node) against the native
// kukaku: each case runs the same command line with both in directories of
// their own holding the same files, and compares the exit status, the
// output and every file left behind, byte for byte.
//
//   node tests/web/node_test.js KUKAKU_JS NATIVE_KUKAKU
"use strict";
const assert = require("assert");
const {spawnSync} = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");

const [kukakuJs, nativeKukaku] = process.argv.slice(2).map((p) => path.resolve(p));
const CLOCK = ["--clock", "2027-01-02T12:34:56"];

// Files every case starts with: a blank PC-98 disk, and one laid out by a
// description (made by the native build).
function setUp(dir) {
  const run = (args) => spawnSync(nativeKukaku, args, {cwd: dir});
  run(["--new-image", "blank.hdi", "--geometry", "300/8/17/512"]);
  fs.copyFileSync(path.join(dir, "blank.hdi"), path.join(dir, "laid.hdi"));
  fs.writeFileSync(path.join(dir, "layout.txt"), "init pc98\ncreate 10MiB name=\"ONE\"\ncreate rest\nipl\n");
  run(["--disk", "80=laid.hdi", "--apply", "layout.txt", ...CLOCK]);
  fs.writeFileSync(path.join(dir, "keys"), "ENTER ENTER ENTER ENTER \"3\" ENTER \"名前\" ENTER y ESC\n");
  fs.writeFileSync(path.join(dir, "more.txt"), "create 3MiB name=\"TWO\"\n");
}

const cases = [
  {name: "--list", args: ["--list", "laid.hdi"]},
  {name: "--list --json", args: ["--list", "--json", "laid.hdi"]},
  {name: "--apply", args: ["--disk", "80=laid.hdi", "--apply", "more.txt", ...CLOCK]},
  {name: "a key script's creation", args: ["--disk", "80=laid.hdi", "--script", "keys", "--screen", "screen", ...CLOCK]},
  {name: "--new-image", args: ["--new-image", "new.nhd", "--geometry", "100/8/17/512"]},
  {name: "--convert", args: ["--convert", "laid.hdi", "laid.img"]},
  {name: "a raw image without its geometry refused", args: ["--list", "layout.txt"]},
];

function files(dir) {
  const out = {};
  for (const f of fs.readdirSync(dir).sort()) out[f] = fs.readFileSync(path.join(dir, f)).toString("base64");
  return out;
}

let failed = 0;
for (const c of cases) {
  const dirs = ["native", "node"].map((n) => fs.mkdtempSync(path.join(os.tmpdir(), "kukaku-node-" + n + "-")));
  try {
    const results = dirs.map((dir, i) => {
      setUp(dir);
      const r = i === 0 ? spawnSync(nativeKukaku, c.args, {cwd: dir}) : spawnSync("node", [kukakuJs, ...c.args], {cwd: dir});
      return {status: r.status, stdout: r.stdout.toString(), stderr: r.stderr.toString(), files: files(dir)};
    });
    assert.deepStrictEqual(results[1], results[0]);
    console.log("ok: " + c.name);
  } catch (e) {
    failed++;
    console.log("FAILED: " + c.name + "\n" + String(e.message).slice(0, 4000));
  } finally {
    for (const d of dirs) fs.rmSync(d, {recursive: true, force: true});
  }
}
if (failed) process.exit(1);
