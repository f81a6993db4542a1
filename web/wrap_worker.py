#!/usr/bin/env python3
"""Puts the Worker's script (the program's module, then web/worker.js) into
one function, KukakuWorkerMain, in a script the page loads with a <script>
tag: the page starts the Worker from that function's text, so that a page
opened from file://, which may not load a Worker's script from a file,
starts it all the same.

    wrap_worker.py MODULE.js WORKER.js OUT.js
"""
import sys

module, worker, target = sys.argv[1:4]
with open(target, "w", encoding="utf-8") as out:
    out.write("// Made by web/wrap_worker.py from kukaku-page.js and web/worker.js.\n")
    out.write("function KukakuWorkerMain() {\n")
    for path in (module, worker):
        with open(path, encoding="utf-8") as f:
            out.write(f.read())
        out.write("\n")
    out.write("}\n")
