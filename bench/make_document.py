#!/usr/bin/env python3
"""Writes a deterministic benchmark document.

    make_document.py plain|dense|notes|nocodes|longnotes|european|lineart MIB PATH

plain: prose in CR LF lines with about 1% of its bytes in formatting codes.
dense: the same prose with a formatting code every 140 bytes or so, as the
tests' generated documents have them: bold and italic words, font changes.
notes: the same prose with about 30% of its bytes inside footnotes (all
three series) and bibliography entries.
nocodes: the prose without any code: what moving the bytes through the
input's and the output's buffers costs by itself.
longnotes: prose without codes and a long footnote after every 1.4 MB of it,
so that 30% of its bytes pass through a note file as in notes, with almost
no work per byte: what the note files cost by themselves.
european: French and German prose in CP437, a paragraph to a line, about
4.5% of its bytes above 0x7F and 3% in formatting codes, one code every
170 bytes or so.
lineart: CP437 boxes, shades and frames drawn in CR LF lines of about 80
characters, 80% of the bytes box-drawing ones above 0x7F (three bytes each in
UTF-8), the rest labels and spaces, with a formatting code now and then.
A 4 MiB block is generated from a fixed seed and repeated to the size.
"""
import random
import sys

OPEN, CLOSE = "\xae", "\xaf"
WORDS = (
    "the of and to in is was that for it with as his on be at by had not are "
    "but from or have an they which one you were her all she there would "
    "their we him been has when who will more no if out so said what up its "
    "about into than them can only other new some could time these two may "
    "then do first any my now such like our over man me even most made after "
    "also did many before must through back years where much your way well "
    "down should because each just those people how too little state good "
    "very make world still own see men work long get here between both life "
    "being under never day same another know while last might us great old "
    "year off come since against go came right used take three").split()


EUROPEAN = (
    "le la les de des et à un une est pas été très où même déjà après "
    "français année première général société intérêt élève théâtre fenêtre "
    "château forêt côté là voilà ça garçon leçon reçu naïf noël "
    "der die das und ist nicht für über können müssen schön größer Straße "
    "Mädchen Bäume Brücke natürlich während wäre hätte Tür Frühling weiß "
    "mit von zu auf sie er wir ein eine dem den im war hat noch nur auch "
    "so wie aber wenn dann sich sind bei aus nach um"
).split()
ACCENTED = [word for word in EUROPEAN if not word.isascii()]
PLAIN = [word for word in EUROPEAN if word.isascii()]
CODES = ("B", "b", "I", "i", "FT10", "FT12", "IP5,5", "LM10", "PL66", "TB8")


def sentence(rng, low, high):
    return " ".join(rng.choice(WORDS) for _ in range(rng.randint(low, high)))


def word(rng, kind):
    text = rng.choice(WORDS)
    if kind in ("nocodes", "longnotes"):
        return text
    if rng.random() < (0.0155 if kind == "dense" else 0.01):  # bold, italic
        mark = rng.choice("BIU")
        text = OPEN + mark + CLOSE + text + OPEN + mark.lower() + CLOSE
    if kind == "dense" and rng.random() < 0.0045:  # a font change
        text = OPEN + rng.choice(CODES) + CLOSE + text
    if kind == "notes" and rng.random() < 0.053:
        pick = rng.random()
        if pick < 0.75:
            series = rng.choice("1112223")
            text += OPEN + "FN" + series + " " + sentence(rng, 4, 10) + "." + CLOSE
        else:
            text += OPEN + rng.choice("XX") + rng.choice("56") + " " + \
                sentence(rng, 3, 8) + ", " + str(rng.randint(1900, 1990)) + "." + CLOSE
    return text


def paragraphs(rng, size):
    """Lines of 400 to 1200 bytes with a code every 170 bytes or so."""
    lines, total = [], 0
    while total < size:
        words, length = [], 0
        target = rng.randint(400, 1200)
        while length < target:
            text = rng.choice(ACCENTED if rng.random() < 0.17 else PLAIN)
            if rng.random() < 0.027:
                text = OPEN + rng.choice(CODES) + CLOSE + text
            words.append(text)
            length += len(text) + 1
        line = " ".join(words) + "\r\n"
        lines.append(line)
        total += len(line)
    return "".join(lines)


BOX = bytes(range(0xB0, 0xE0)).decode("cp437")


def drawing(rng, size):
    """Lines of about 80 characters, four in five box-drawing."""
    lines, total = [], 0
    while total < size:
        line, length = [], 0
        while length < 78:
            if rng.random() < 0.85:
                piece = rng.choice(BOX) * rng.randint(1, 6)
            else:
                piece = rng.choice(PLAIN)[:4] + " "
            if rng.random() < 0.01:
                piece += OPEN + rng.choice(CODES) + CLOSE
            line.append(piece)
            length += len(piece)
        text = "".join(line) + "\r\n"
        lines.append(text)
        total += len(text)
    return "".join(lines)


def prose(rng, kind, size):
    lines, total = [], 0
    while total < size:
        line = " ".join(word(rng, kind) for _ in range(rng.randint(6, 14))) + "\r\n"
        lines.append(line)
        total += len(line)
    return "".join(lines)


def block(kind, size):
    rng = random.Random(1990)
    if kind == "european":
        # CP437 has the code bytes 0xAE and 0xAF as its guillemets.
        text = paragraphs(rng, size).replace(OPEN, "\u00ab")
        return text.replace(CLOSE, "\u00bb").encode("cp437")
    if kind == "lineart":
        text = drawing(rng, size).replace(OPEN, "\u00ab")
        return text.replace(CLOSE, "\u00bb").encode("cp437")
    if kind != "longnotes":
        return prose(rng, kind, size).encode("latin-1")
    parts, total = [], 0
    while total < size:
        part = prose(rng, kind, 1_400_000) + OPEN + "FN1 " + \
            prose(rng, kind, 600_000) + CLOSE
        parts.append(part)
        total += len(part)
    return "".join(parts).encode("latin-1")


def main():
    kind, mib, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    unit = block(kind, 4 << 20)
    with open(path, "wb") as out:
        written = 0
        while written < mib << 20:
            part = unit[: (mib << 20) - written]
            out.write(part)
            written += len(part)


if __name__ == "__main__":
    main()
