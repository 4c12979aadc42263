#!/usr/bin/env python3
"""Fails when an exported function lacks its reference entry.

Reads Doxygen's XML of the public headers and the lists of exported symbols
kept beside the libraries. Every symbol of those lists must be a documented
member (a summary or a description) of the reference; C++ symbols are
compared by their demangled qualified name. Prints what it counted.
"""
import argparse
import subprocess
import sys
import xml.etree.ElementTree as ET
from pathlib import Path


def symbols(path):
    out = []
    for line in Path(path).read_text().splitlines():
        line = line.strip()
        if line and not line.startswith("#"):
            out.append(line)
    return out


def demangle(names):
    mangled = [n for n in names if n.startswith("_Z")]
    if not mangled:
        return {}
    res = subprocess.run(["c++filt"], input="\n".join(mangled), capture_output=True, text=True, check=True)
    return {m: d.split("(")[0] for m, d in zip(mangled, res.stdout.splitlines())}


def text(node):
    return "".join(node.itertext()).strip() if node is not None else ""


def documented_members(xml_dir):
    """Qualified name -> (documented, group) of every function and variable."""
    members = {}
    for f in Path(xml_dir).glob("*.xml"):
        if f.name in ("index.xml", "Doxyfile.xml"):
            continue
        root = ET.parse(f).getroot()
        for compound in root.iter("compounddef"):
            kind = compound.get("kind")
            scope = text(compound.find("compoundname")) if kind in ("namespace", "class", "struct") else ""
            group = text(compound.find("compoundname")) if kind == "group" else None
            for m in compound.iter("memberdef"):
                if m.get("kind") not in ("function", "variable"):
                    continue
                name = text(m.find("name"))
                qname = text(m.find("qualifiedname")) or (f"{scope}::{name}" if scope else name)
                doc = text(m.find("briefdescription")) or text(m.find("detaileddescription"))
                old = members.get(qname, (False, None))
                members[qname] = (old[0] or bool(doc), group or old[1])
    return members


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("xml_dir")
    ap.add_argument("symbol_lists", nargs="+")
    args = ap.parse_args()
    members = documented_members(args.xml_dir)
    wanted = []
    for lst in args.symbol_lists:
        wanted += symbols(lst)
    names = demangle(wanted)
    missing, ungrouped = [], []
    for sym in wanted:
        qname = names.get(sym, sym)
        documented, group = members.get(qname, (False, None))
        if not documented:
            missing.append(qname)
        elif group is None:
            ungrouped.append(qname)
    for q in missing:
        print(f"undocumented exported function: {q}", file=sys.stderr)
    for q in ungrouped:
        print(f"exported function outside every family: {q}", file=sys.stderr)
    print(f"API reference: {len(wanted)} exported symbols, {len(wanted) - len(missing)} documented, "
          f"undocumented: {len(missing)}")
    return 1 if missing or ungrouped else 0


if __name__ == "__main__":
    sys.exit(main())
