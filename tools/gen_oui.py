#!/usr/bin/env python3
"""Builds data/oui.txt, the vendor table compiled into the agent, from the
IEEE MA-L registry as Debian's ieee-data package ships it.

    python3 tools/gen_oui.py [/usr/share/ieee-data/oui.csv] [data/oui.txt]

Each output line is: six upper-case hex digits, TAB, short name, LF. Lines
are sorted by key; there is no header. The short name is the registrant's
name with company-form and general words dropped, names written wholly in
capitals title-cased, words run together without punctuation, and cut at 12
characters (characters, not bytes).
"""
import csv
import re
import sys

MAX_CHARS = 12

# Words that say what kind of company it is rather than which one. Compared
# after punctuation is removed, without regard to letter case.
DROPPED_WORDS = {
    # company forms
    "inc", "incorporated", "ltd", "limited", "co", "corp", "corporation", "company",
    "llc", "llp", "lp", "plc", "gmbh", "mbh", "ag", "kg", "sa", "sas", "sarl", "srl",
    "spa", "bv", "nv", "ab", "oy", "oyj", "as", "asa", "aps", "pty", "pte", "kk",
    "sdn", "bhd", "pvt",
    # general words
    "systems", "holdings", "networks", "group",
}

KEY_RE = re.compile(r"^[0-9A-F]{6}$")


def title_case(word):
    """'TP-LINK' -> 'Tp-Link': a letter opening a run of letters and digits
    is upper case, the others lower case (an apostrophe does not open one)."""
    out = []
    opens = True
    for ch in word:
        if ch.isalnum():
            out.append(ch.upper() if opens else ch.lower())
            opens = False
        else:
            opens = ch != "'"
            out.append(ch)
    return "".join(out)


def letters_only(text):
    return "".join(ch for ch in text if ch.isalnum())


def short_name(name):
    name = " ".join(name.split())
    if name == "IEEE Registration Authority":
        return "IEEERegistra"
    if name.lower() == "private":
        return "Private"
    words = re.split(r"[\s,]+", name)
    all_capitals = not any(ch.islower() for ch in name)
    kept = []
    for word in words:
        if letters_only(word).lower() in DROPPED_WORDS:
            continue
        kept.append(title_case(word) if all_capitals else word)
    short = letters_only("".join(kept))
    if not short:  # a name made only of dropped words keeps them
        short = letters_only(title_case(name) if all_capitals else name)
    return short[:MAX_CHARS]


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/ieee-data/oui.csv"
    dst = sys.argv[2] if len(sys.argv) > 2 else "data/oui.txt"
    rows = {}
    with open(src, newline="", encoding="utf-8") as f:
        for rec in csv.DictReader(f):
            if rec.get("Registry") != "MA-L":
                continue
            key = rec["Assignment"].strip().upper()
            if not KEY_RE.match(key):
                continue
            name = short_name(rec["Organization Name"])
            if not name:
                continue
            rows[key] = name
    with open(dst, "w", encoding="utf-8", newline="\n") as f:
        for key in sorted(rows):
            f.write(f"{key}\t{rows[key]}\n")
    print(f"{dst}: {len(rows)} rows", file=sys.stderr)


if __name__ == "__main__":
    main()
