#!/usr/bin/env python3
"""Cuts a benchmark document into a folder of documents for batch runs.

  make_batch.py DOCUMENT COUNT SIZE FOLDER

Writes COUNT documents of SIZE bytes, each a slice of DOCUMENT starting at
a fixed stride, so the folder is the same on every run.
"""
import os
import sys


def main():
    source, count, size, folder = sys.argv[1], int(sys.argv[2]), int(
        sys.argv[3]), sys.argv[4]
    with open(source, "rb") as document:
        text = document.read()
    os.makedirs(folder)
    stride = (len(text) - size) // count
    for i in range(count):
        with open(os.path.join(folder, f"doc{i:05}.doc"), "wb") as out:
            out.write(text[i * stride:i * stride + size])


if __name__ == "__main__":
    main()
