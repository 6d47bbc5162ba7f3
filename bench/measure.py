#!/usr/bin/env python3
"""Measures verbascii against reference commands and prints one table.

  measure.py VERBASCII WORKDIR PAIRS [ROW]

WORKDIR holds the documents that bench/run makes: plain-16/256.doc (about
1% of the bytes in codes), nocodes-256.doc, notes-64/256.doc (30% in notes),
european-256.doc (3% in codes, 4.5% above 0x7F, long lines), lineart-256.doc
(CP437 line art, 80% above 0x7F), ram/notes (60
notes documents of 8 MiB on a tmpfs, when there is one), and the batch
folders small/ (10,000 documents of 4 KiB) and large/ (100
of 1 MiB), tree/ (the 10,000 small ones in 100 folders) and mid/ (3,000
of them in 30), count/ (1,000 of them, for the system calls per file),
ram/wide100 and ram/wide300 (100,000 and 300,000 files of 64 bytes in 100
and 300 folders, on the tmpfs, for the parent's memory and a shard's
system calls). With ROW,
only the rows whose name holds it are run. Each row runs two commands alternately, in alternating order,
PAIRS times (more for the short runs), and reports the median of the
per-pair ratios, so that the machine's drift cancels. Outputs are removed
before each run, outside the time. Asserts nothing.
"""
import os
import shutil
import statistics
import subprocess
import sys
import time

PERL_STRIP = r"s/\xAE[^\xAF]*\xAF//g"
SCRATCH = ("out.txt", "copy.out", "outdir", "copydir", "run.log",
           "ram/outdir", "ram/copydir")


def clean(cwd):
    """Removes the outputs and lets the disk take what is still dirty, so
    that no run pays for the writeback of the one before."""
    for name in SCRATCH:
        path = os.path.join(cwd, name)
        if os.path.isdir(path):
            shutil.rmtree(path)
        elif os.path.exists(path):
            os.remove(path)
    os.sync()


def timed(command, cwd, stdin=b""):
    """Wall time of one run, after its outputs were removed."""
    clean(cwd)
    start = time.perf_counter()
    child = subprocess.Popen(command, cwd=cwd, stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL,
                             shell=isinstance(command, str))
    child.stdin.write(stdin)
    child.stdin.close()
    status = child.wait()
    seconds = time.perf_counter() - start
    if status != 0:
        sys.exit(f"failed ({status}): {command}")
    return seconds


def dialog(program, doc):
    return lambda cwd: timed([program], cwd, f"\n{doc}\nout.txt\n".encode())


def quiet(text):
    """A batch run whose warnings (the slices cut codes) go nowhere."""
    return shell(text + " 2>/dev/null")


def shell(text):
    return lambda cwd: timed(text, cwd)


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


def peak_kib(command, cwd, stdin=b""):
    """Peak resident KiB of the program itself, as /usr/bin/time reports."""
    clean(cwd)
    report = os.path.join(os.path.abspath(cwd), "time.out")
    subprocess.run(["/usr/bin/time", "-v", "-o", report] + command, cwd=cwd,
                   input=stdin, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    with open(report) as lines:
        peak = next(int(line.split(":")[-1]) for line in lines
                    if "Maximum resident set size" in line)
    os.remove(report)
    return peak


def system_calls(program, cwd, arguments):
    """The system calls of a run and of all its workers, as strace -f -c
    counts them; None without strace."""
    if shutil.which("strace") is None:
        return None
    clean(cwd)
    report = os.path.join(os.path.abspath(cwd), "strace.out")
    subprocess.run(["strace", "-f", "-c", "-o", report, program] + arguments,
                   cwd=cwd, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    with open(report) as lines:
        total = next(int(line.split()[3]) for line in lines
                     if line.rstrip().endswith("total"))
    os.remove(report)
    return total


def instructions_per_byte(program, cwd, doc):
    if shutil.which("valgrind") is None:
        return None
    clean(cwd)
    result = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
         program], cwd=cwd, input=f"\n{doc}\nout.txt\n".encode(),
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    for line in result.stderr.decode().splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1]) / os.path.getsize(
                os.path.join(cwd, doc))
    return None


def main():
    program, cwd, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    v = program
    dd = lambda doc: shell(f"dd if={doc} of=copy.out bs=128K status=none")
    iconv = lambda doc: shell(f"iconv -f CP437 -t UTF-8 {doc} > copy.out")
    perl = lambda doc: shell(f"perl -pe '{PERL_STRIP}' {doc} > copy.out")
    default = lambda doc: shell(f"{v} {doc} > out.txt")
    rows = [
        ("dialog, 1% codes", dialog(v, "plain-256.doc"), "dd bs=128K",
         dd("plain-256.doc"), count, "<= 1.4"),
        ("--raw, no codes", shell(f"{v} --raw nocodes-256.doc > out.txt"),
         "dd bs=128K", dd("nocodes-256.doc"), count, "<= 1.25"),
        ("-o, --raw, no codes", shell(f"{v} --raw -o out.txt nocodes-256.doc"),
         "dd conv=fsync", shell("dd if=nocodes-256.doc of=copy.out bs=128K "
                                "conv=fsync status=none"), count, "<= 1.1"),
        ("--raw, 1% codes", shell(f"{v} --raw plain-256.doc > out.txt"),
         "dd bs=128K", dd("plain-256.doc"), count, ""),
        ("dialog, 30% notes", dialog(v, "notes-256.doc"), "dd bs=128K",
         dd("notes-256.doc"), count, "<= 2.0"),
        ("dialog, a code every 140 bytes", dialog(v, "dense-256.doc"),
         "dd bs=128K", dd("dense-256.doc"), count, "<= 1.3"),
        ("default (UTF-8, LF), 1% codes", default("plain-256.doc"),
         "dd bs=128K", dd("plain-256.doc"), count, "<= 2.2"),
        ("default (UTF-8, LF), 1% codes", default("plain-256.doc"),
         "iconv CP437 UTF-8", iconv("plain-256.doc"), count, "<= 0.3"),
        ("dialog, 1% codes", dialog(v, "plain-256.doc"), "perl strip",
         perl("plain-256.doc"), count, "<= 0.12"),
        ("dialog, European (3% codes)", dialog(v, "european-256.doc"),
         "dd bs=128K", dd("european-256.doc"), count, "<= 1.25"),
        ("dialog, European (3% codes)", dialog(v, "european-256.doc"),
         "perl strip", perl("european-256.doc"), count, "<= 0.12"),
        ("default, European (4.5% high)", default("european-256.doc"),
         "dd bs=128K", dd("european-256.doc"), count, "<= 3.5"),
        ("default, European (4.5% high)", default("european-256.doc"),
         "iconv CP437 UTF-8", iconv("european-256.doc"), count, "<= 0.35"),
        ("default, CP437 line art", default("lineart-256.doc"),
         "dd bs=128K", dd("lineart-256.doc"), count, ""),
        ("default, CP437 line art", default("lineart-256.doc"),
         "iconv CP437 UTF-8", iconv("lineart-256.doc"), count, "<= 0.35"),
        ("empty document", lambda c: timed([v, "empty.doc"], c), "cat empty",
         lambda c: timed(["cat", "empty.doc"], c), 20 * count + 1, "<= 2"),
        ("Markdown, 30% notes (64 MiB)",
         quiet(f"{v} --format=markdown notes-64.doc > out.txt"), "text form",
         quiet(f"{v} notes-64.doc > copy.out"), count, "<= 1.5"),
        ("10,000 x 4 KiB, -d", quiet(f"{v} -q -d outdir small/*.doc"),
         "cp -r and sync", shell("cp -r small copydir && sync"), count,
         "<= 0.75"),
        ("10,000 x 4 KiB in 100, -r -d", quiet(f"{v} -q -r -d outdir tree"),
         "cp -r and sync", shell("cp -r tree copydir && sync"), count,
         "<= 0.55"),
        ("3,000 x 4 KiB in 30, --log", quiet(f"{v} -q -r -d outdir "
                                             "--log=run.log mid"),
         "without", quiet(f"{v} -q -r -d copydir mid"), 3 * count,
         "<= 1.10"),
        ("10,000 x 4 KiB, format checks", quiet(f"{v} -q -d outdir "
                                                "small/*.doc"),
         "--force", quiet(f"{v} -q --force -d copydir small/*.doc"), count,
         "<= 1.05"),
        ("10,000 x 4 KiB, -j 1", quiet(f"{v} -q -j 1 -d outdir small/*.doc"),
         "-d", quiet(f"{v} -q -d copydir small/*.doc"), max(3, count // 2),
         ""),
        ("100 x 1 MiB, -d", quiet(f"{v} -q -d outdir large/*.doc"),
         "cp and sync", shell("cp -r large copydir && sync"), count, ""),
        ("100 x 1 MiB, -j 1", quiet(f"{v} -q -j 1 -d outdir large/*.doc"),
         "-d", quiet(f"{v} -q -d copydir large/*.doc"), count, ""),
    ]
    if os.path.isdir(os.path.join(cwd, "ram", "notes")):
        # On a tmpfs, TMPDIR there too: the processors, not the disk.
        ram = f"cd ram && TMPDIR=$PWD {v} -q"
        rows.append(("tmpfs, 60 x 8 MiB notes, -j 1",
                     quiet(f"{ram} -j 1 -d outdir notes/*.doc"), "-d",
                     quiet(f"{ram} -d copydir notes/*.doc"), count,
                     f">= {0.6 * os.cpu_count():.1f}"))
        # How far copies of the same files scale here: the machine's own
        # ceiling for that row.
        copy = "for f; do cat $f > $0/${f##*/}; done"
        rows.append(("tmpfs, 60 x 8 MiB cat, serial",
                     shell(f"cd ram && mkdir outdir && sh -c '{copy}' "
                           "outdir notes/*.doc"), "cores at once",
                     shell(f"cd ram && mkdir copydir && ls notes/*.doc | "
                           f"xargs -P {os.cpu_count()} -n 4 sh -c '{copy}' "
                           "copydir"), count, ""))
    print(f"{'run':<32}{'s':>8}  {'against':<18}{'s':>8}{'ratio':>8}"
          f"{'target':>9}")
    only = sys.argv[4] if len(sys.argv) > 4 else None
    for what, first, against, second, n, target in rows:
        if only is not None and only not in what:
            continue
        a, b, ratio = pairs(first, second, cwd, n)
        print(f"{what:<32}{a:>8.3f}  {against:<18}{b:>8.3f}{ratio:>8.2f}"
              f"{target:>9}")
    print("(the -j 1 rows: the ratio is the speed-up of the default jobs; "
          "on a disk, the disk's)")
    if only is not None:
        return
    print()
    for doc in ("plain-16.doc", "plain-256.doc"):
        dialog_kib = max(peak_kib([v], cwd, f"\n{doc}\nout.txt\n".encode())
                         for _ in range(3))
        default_kib = max(peak_kib([v, "-o", "out.txt", doc], cwd)
                          for _ in range(3))
        print(f"peak RSS, {doc}: dialog {dialog_kib} KiB, default mode "
              f"{default_kib} KiB (target <= 6144, 16 and 256 within 256)")
    for extra, target in (([], 9), (["--log=run.log"], 10)):
        calls = system_calls(v, cwd, ["-q", "-j", "1", "-r", "-d", "outdir"] +
                             extra + ["count"])
        if calls is not None:
            options = "".join(option + " " for option in extra)
            print(f"system calls per file, -j 1 -r -d {options}on 1,000 x "
                  f"4 KiB: {calls / 1000:.1f} (target <= {target})")
    if os.path.isdir(os.path.join(cwd, "ram", "wide300")):
        ram = os.path.join(cwd, "ram")
        small, large = (max(peak_kib([v, "-q", "-r", "-d", "outdir", tree],
                                     ram) for _ in range(3))
                        for tree in ("wide100", "wide300"))
        print(f"peak RSS of a walk, 100,000 files in 100 folders: {small} "
              f"KiB, 300,000 in 300: {large} KiB (target: within 8192)")
        whole = system_calls(v, ram, ["-q", "-j", "1", "-r", "-d", "outdir",
                                      "wide100"])
        share = system_calls(v, ram, ["-q", "-j", "1", "-r", "-d", "outdir",
                                      "--shard=0/8", "wide100"])
        if whole and share:
            print(f"system calls of --shard=0/8 over 100,000 files: {share}, "
                  f"{share / (whole / 8):.2f} times an eighth of the whole "
                  f"run's {whole} (target <= 1.5)")
        clean(ram)
    per_byte = instructions_per_byte(v, cwd, "plain-16.doc")
    if per_byte is not None:
        print(f"user-space instructions per input byte, dialog, plain-16.doc: "
              f"{per_byte:.2f} (target <= 1.5)")
    clean(cwd)
    print(f"medians over {count} alternating pairs ({20 * count + 1} for the "
          f"empty document, {3 * count} for --log)")
    print(f"machine: {processor()}, {os.cpu_count()} cores, Linux "
          f"{os.uname().release}")


def processor():
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return os.uname().machine


if __name__ == "__main__":
    main()
