#!/usr/bin/env python3
"""Cuts a benchmark document into a folder of documents for batch runs.

  make_batch.py DOCUMENT COUNT SIZE FOLDER [SUBFOLDERS]

Writes COUNT documents of SIZE bytes, each a slice of DOCUMENT starting at
a fixed stride, so the folder is the same on every run; with SUBFOLDERS,
dealt out over that many folders inside FOLDER, as an archive's years.
"""
import os
import sys


def main():
    source, count, size, folder = sys.argv[1], int(sys.argv[2]), int(
        sys.argv[3]), sys.argv[4]
    subfolders = int(sys.argv[5]) if len(sys.argv) > 5 else 0
    with open(source, "rb") as document:
        text = document.read()
    os.makedirs(folder)
    stride = (len(text) - size) // count
    for i in range(count):
        where = folder
        if subfolders:
            where = os.path.join(folder, f"{1900 + i % subfolders}")
            os.makedirs(where, exist_ok=True)
        with open(os.path.join(where, f"doc{i:05}.doc"), "wb") as out:
            out.write(text[i * stride:i * stride + size])


if __name__ == "__main__":
    main()
