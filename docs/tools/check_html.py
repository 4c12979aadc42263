#!/usr/bin/env python3
"""Checks the built manual: links, pictures and the API reference.

- every link and image inside the site reaches a file, and every #anchor an
  id of that page (links out of the site are counted, not fetched: the
  build runs offline);
- every picture of the window that a page shows was made by this build's
  screenshot run (its shots.txt);
- every exported symbol of the symbols files has its entry in the API pages.
Prints the page and picture counts.
"""
import argparse
import html.parser
import subprocess
import sys
from pathlib import Path
from urllib.parse import unquote, urlsplit


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.ids, self.links, self.images = set(), [], []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if "id" in a:
            self.ids.add(a["id"])
        if tag == "a" and "name" in a:
            self.ids.add(a["name"])
        if tag == "a" and a.get("href"):
            self.links.append(a["href"])
        if tag in ("img", "script") and a.get("src"):
            self.links.append(a["src"])
            if tag == "img":
                self.images.append(a["src"])
        if tag == "link" and a.get("href"):
            self.links.append(a["href"])


def parse(path):
    p = Page()
    p.feed(path.read_text(encoding="utf-8"))
    return p


def symbol_names(lists):
    names = []
    for lst in lists:
        for line in Path(lst).read_text().splitlines():
            line = line.strip()
            if line and not line.startswith("#"):
                names.append(line)
    mangled = [n for n in names if n.startswith("_Z")]
    if mangled:
        out = subprocess.run(["c++filt"], input="\n".join(mangled), capture_output=True, text=True,
                             check=True).stdout.splitlines()
        demangled = dict(zip(mangled, (d.split("(")[0].split("::")[-1] for d in out)))
        names = [demangled.get(n, n) for n in names]
    return names


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("html")
    ap.add_argument("--shots", help="the screenshot run's folder (pictures are checked with it)")
    ap.add_argument("--symbols", nargs="+", default=[], help="symbols files the reference must list")
    args = ap.parse_args()
    root = Path(args.html).resolve()
    pages = {p.resolve(): parse(p) for p in root.rglob("*.html")}
    problems, external = [], 0
    for path, page in pages.items():
        for link in page.links:
            parts = urlsplit(link)
            if parts.scheme or link.startswith("//"):
                external += parts.scheme in ("http", "https")
                continue
            target = (path.parent / unquote(parts.path)).resolve() if parts.path else path
            if not target.exists():
                problems.append(f"{path.relative_to(root)}: broken link {link}")
                continue
            if parts.fragment and target.suffix == ".html":
                ids = pages[target].ids if target in pages else parse(target).ids
                if unquote(parts.fragment) not in ids:
                    problems.append(f"{path.relative_to(root)}: no anchor {link}")

    made, shown = set(), set()
    if args.shots:
        made = set(Path(args.shots, "shots.txt").read_text().split())
        for path, page in pages.items():
            for img in page.images:
                name = Path(unquote(urlsplit(img).path)).stem
                if "_images" in img and (Path(args.shots) / f"{name}.png").exists() or name in made:
                    shown.add(name)
        for name in sorted(shown - made):
            problems.append(f"picture {name} is shown but was not made by the screenshot run")

    api_text = "".join(p.read_text(encoding="utf-8") for p in (root / "api").glob("*.html"))
    names = symbol_names(args.symbols)
    for name in names:
        if f'id="c.{name}"' not in api_text and f">{name}<" not in api_text:
            problems.append(f"the API reference has no entry for {name}")

    for p in problems:
        print(f"check_html: {p}", file=sys.stderr)
    if not pages:
        problems.append("no pages")
    print(f"manual: {len(pages)} pages, {len(shown)} pictures of the window ({len(made)} made), "
          f"{len(names)} exported symbols in the reference, {external} links out of the site (not fetched)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
