#!/usr/bin/env python3
"""The web build's Shift-JIS copies of the program sources against g++'s own
-fexec-charset=CP932: each source compiled both ways to assembly by the
host's g++ must give the same code and the same bytes for every text.

    literals_test.py SOURCE_DIR BUILD_WEB_DIR
"""
import concurrent.futures
import os
import subprocess
import sys

source_dir, build_web = sys.argv[1], sys.argv[2]
sjis_dir = os.path.join(build_web, "sjis")
FLAGS = ["g++", "-std=c++17", "-O1", "-fno-exceptions", "-fno-rtti", "-S", "-o", "-"]


def assembly(args):
    out = subprocess.run(FLAGS + args, capture_output=True, text=True, errors="replace", check=True).stdout
    return [line for line in out.splitlines() if not line.lstrip().startswith(".file")]


def check(rel):
    native = assembly(["-fexec-charset=CP932", "-I" + source_dir, os.path.join(source_dir, rel)])
    web = assembly(["-I" + sjis_dir, "-I" + source_dir, os.path.join(sjis_dir, rel)])
    return rel, native == web


sources = []
for top in ("kukaku", "sonae", "runtime", "bootarea"):
    for root, _, names in os.walk(os.path.join(source_dir, top)):
        sources += [os.path.relpath(os.path.join(root, n), source_dir) for n in names if n.endswith(".cpp")]
with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
    results = list(pool.map(check, sorted(sources)))
bad = [rel for rel, same in results if not same]
for rel in bad:
    print("FAILED: the Shift-JIS copy of " + rel + " compiles to other bytes")
print("ok: the texts of %d program sources" % (len(results) - len(bad)))
sys.exit(1 if bad else 0)
