#!/usr/bin/env python3
"""Times verbascii against dd bs=2048, cat and a perl code stripper.

  measure.py VERBASCII WORKDIR PAIRS

WORKDIR holds the documents KIND-16.doc and KIND-256.doc for each KIND of
plain, nocodes, notes and longnotes. Each comparison runs the two commands
alternately, in alternating order, PAIRS times, and reports medians: the
ratio is the median of the per-pair ratios, so that drift of the machine
cancels.
Prints one table; asserts nothing.
"""
import os
import shutil
import statistics
import subprocess
import sys
import time

PERL_STRIP = r"s/\xAE[^\xAF]*\xAF//g"


def run(command, cwd, stdin=None):
    """Runs a command; answers its wall time in seconds."""
    for leftover in ("out.txt", "copy.out"):
        try:
            os.remove(os.path.join(cwd, leftover))
        except FileNotFoundError:
            pass
    start = time.perf_counter()
    child = subprocess.Popen(command, cwd=cwd, stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, shell=isinstance(command, str))
    child.stdin.write(stdin or b"")
    child.stdin.close()
    status = child.wait()
    seconds = time.perf_counter() - start
    if status != 0:
        sys.exit(f"failed: {command}")
    return seconds


def converter(program, document):
    dialog = f"\n{document}\nout.txt\n".encode()
    return lambda cwd: run([program], cwd, dialog)


def dd(document):
    return lambda cwd: run(["dd", f"if={document}", "of=copy.out", "bs=2048",
                            "status=none"], cwd)


def cat(document):
    return lambda cwd: run(f"cat {document} > copy.out", cwd)


def perl(document):
    return lambda cwd: run(f"perl -pe '{PERL_STRIP}' {document} > copy.out", cwd)


def peak_memory(program, cwd, document):
    """Peak resident KiB of a conversion, as /usr/bin/time -v reports it (the
    rusage of the program alone, not of the process that started it)."""
    report = os.path.join(os.path.abspath(cwd), "time.out")
    dialog = f"\n{document}\nout.txt\n".encode()
    run(["/usr/bin/time", "-v", "-o", report, program], cwd, dialog)
    with open(report) as lines:
        for line in lines:
            if "Maximum resident set size" in line:
                peak = int(line.split(":")[-1])
    os.remove(report)
    return peak


def pairs(first, second, cwd, count):
    """Median seconds of each and the median of the ratios first/second."""
    a, b, ratios = [], [], []
    for i in range(count):
        if i % 2 == 0:
            ta, tb = first(cwd), second(cwd)
        else:
            tb, ta = second(cwd), first(cwd)
        a.append(ta)
        b.append(tb)
        ratios.append(ta / tb)
    return statistics.median(a), statistics.median(b), statistics.median(ratios)


def instructions_per_byte(program, cwd, document):
    if shutil.which("valgrind") is None:
        return None
    out = os.path.abspath(os.path.join(cwd, "callgrind.out"))
    dialog = f"\n{document}\nout.txt\n".encode()
    for leftover in ("out.txt",):
        if os.path.exists(os.path.join(cwd, leftover)):
            os.remove(os.path.join(cwd, leftover))
    result = subprocess.run(["valgrind", "--tool=callgrind",
                             f"--callgrind-out-file={out}", program],
                            cwd=cwd, input=dialog, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, check=True)
    os.remove(out)
    for line in result.stderr.decode().splitlines():
        if "Collected :" in line:
            total = int(line.split(":")[-1])
            return total / os.path.getsize(os.path.join(cwd, document))
    return None


def main():
    program, cwd, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    rows = []
    for kind in ("plain", "nocodes", "notes", "longnotes"):
        for size in (16, 256):
            doc = f"{kind}-{size}.doc"
            conv = converter(program, doc)
            v, d, ratio_dd = pairs(conv, dd(doc), cwd, count)
            _, c, ratio_cat = pairs(conv, cat(doc), cwd, count)
            _, p, ratio_perl = pairs(conv, perl(doc), cwd, count)
            rss = max(peak_memory(program, cwd, doc) for _ in range(3))
            rows.append((doc, v, d, ratio_dd, c, ratio_cat, p, ratio_perl, rss))
    print(f"{'document':<18}{'verbascii s':>12}{'dd s':>8}{'x dd':>7}"
          f"{'cat s':>8}{'x cat':>7}{'perl s':>8}{'x perl':>8}{'peak RSS KiB':>14}")
    for doc, v, d, rd, c, rc, p, rp, rss in rows:
        print(f"{doc:<18}{v:>12.3f}{d:>8.3f}{rd:>7.2f}{c:>8.3f}{rc:>7.2f}"
              f"{p:>8.3f}{rp:>8.2f}{rss:>14}")
    print()
    for doc in ("plain-16.doc", "notes-16.doc"):
        per_byte = instructions_per_byte(program, cwd, doc)
        if per_byte is not None:
            print(f"user-space instructions per input byte, {doc}: {per_byte:.2f}")
    print(f"medians over {count} alternating pairs; machine: "
          f"{os.cpu_count()} cores, {os.uname().release}")


if __name__ == "__main__":
    main()
