#!/usr/bin/env python3
"""Writes a program source with its texts in Shift-JIS, for a compiler
without -fexec-charset (em++): every character past ASCII inside a string
or character literal becomes the octal escapes of its CP932 bytes, as g++
-fexec-charset=CP932 would store them.  Comments, u8"" literals and escapes
already written stay as they are.

    sjis_literals.py IN OUT
"""
import os
import sys


def octal(ch):
    return "".join("\\%03o" % b for b in ch.encode("cp932"))


def convert(text):
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(text[i:end])
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(text[i:end])
            i = end
        elif c in "\"'":
            keep = text[max(0, i - 2):i] == "u8"
            j = i + 1
            out.append(c)
            while j < n and text[j] != c:
                if text[j] == "\\":
                    out.append(text[j:j + 2])
                    j += 2
                    continue
                out.append(text[j] if keep or ord(text[j]) < 0x80 else octal(text[j]))
                j += 1
            out.append(c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def main():
    source, target = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8") as f:
        text = f.read()
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "w", encoding="utf-8") as f:
        f.write(convert(text))


if __name__ == "__main__":
    main()
