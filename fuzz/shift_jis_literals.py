#!/usr/bin/env python3
"""Copies a C++ source with every non-ASCII character inside a string or
character literal written as the octal escapes of its Shift-JIS (CP932)
bytes, so that a compiler without -fexec-charset (clang for the fuzzing
harnesses, em++ for the web build) builds the same text bytes as g++
-fexec-charset=CP932.  Comments, code and u8"" literals stay as they are.

    shift_jis_literals.py IN OUT
"""
import os
import sys


def escape(ch):
    return ''.join('\\%03o' % b for b in ch.encode('cp932'))


def transcode(text):
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            out.append(text[i:j])
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(text[i:j])
            i = j
        elif c in '"\'':
            quote = c
            keep = text[max(0, i - 2):i] == 'u8'
            out.append(c)
            i += 1
            while i < n and text[i] != quote:
                if text[i] == '\\':
                    out.append(text[i:i + 2])
                    i += 2
                    continue
                out.append(text[i] if keep or ord(text[i]) < 128 else escape(text[i]))
                i += 1
            if i < n:
                out.append(quote)
                i += 1
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def main():
    source, target = sys.argv[1], sys.argv[2]
    with open(source, encoding='utf-8') as f:
        text = f.read()
    os.makedirs(os.path.dirname(target) or '.', exist_ok=True)
    with open(target, 'w', encoding='utf-8', newline='') as f:
        f.write(transcode(text))


if __name__ == '__main__':
    main()
