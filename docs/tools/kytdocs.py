"""Sphinx directives that make the manual's examples and tables at build time.

kyt           runs `kyt --simulate ARGS` on the virtual chip and shows the
              command with its output; a failing example fails the build.
kyt-help      the --help of kyt and of each of its commands.
manpage       a troff manual page (the man macros it uses) as document nodes.
kytoxa-shot   a picture the screenshot run made; a missing one fails.
ecat-codes    AL status or SDO abort codes from the programs' own table.
"""
import os
import re
import shlex
import subprocess
import tempfile
from pathlib import Path

from docutils import nodes
from docutils.parsers.rst import Directive, directives
from sphinx.errors import ExtensionError


def _kyt_env(config, control_lines=None):
    env = dict(os.environ)
    env["KYT_SIMULATOR"] = "1"
    if config.kyt_sim_plugin:
        env["KYT_SIM_PLUGIN"] = config.kyt_sim_plugin
    # The ESI library's folders and cache of the build, not the user's.
    env["XDG_DATA_HOME"] = config.kyt_scratch
    env["XDG_CACHE_HOME"] = config.kyt_scratch
    env["HOME"] = config.kyt_scratch
    env.pop("KYT_SIM_CONTROL", None)
    env.pop("KYT_TRACE", None)
    env["COLUMNS"] = "100"
    return env


def run_kyt(config, args, control_lines=None, timeout=120):
    env = _kyt_env(config)
    control = None
    if control_lines:
        fd, control = tempfile.mkstemp(prefix="kyt-sim-control-", dir=config.kyt_scratch)
        with os.fdopen(fd, "w") as f:
            f.write("\n".join(control_lines) + "\n")
        env["KYT_SIM_CONTROL"] = control
    try:
        return subprocess.run([config.kyt_exe] + args, env=env, capture_output=True, text=True,
                              timeout=timeout, cwd=config.kyt_scratch)
    finally:
        if control:
            os.unlink(control)


class KytExample(Directive):
    """The content is the command line after `kyt`, e.g. `--simulate slaves -v`."""
    has_content = True
    option_spec = {
        "fault": directives.unchanged,     # KYT_SIM_CONTROL lines, separated by ";"
        "exit": directives.nonnegative_int,  # expected exit status (default 0)
        "stderr": directives.flag,         # show standard error too
        "show-file": directives.unchanged,  # then the first lines of a file it wrote
        "lines": directives.positive_int,  # how many (default 8)
    }

    def run(self):
        config = self.state.document.settings.env.config
        line = " ".join(self.content).strip()
        args = shlex.split(line)
        faults = [f.strip() for f in self.options.get("fault", "").split(";") if f.strip()]
        res = run_kyt(config, args, faults)
        want = self.options.get("exit", 0)
        if res.returncode != want:
            raise self.error(f"kyt example '{line}' exited with {res.returncode}, not {want}:\n"
                             f"{res.stdout}{res.stderr}")
        shown = []
        if faults:
            shown += [f"$ echo '{f}' >> /tmp/cable" for f in faults]
            shown.append(f"$ KYT_SIM_CONTROL=/tmp/cable kyt {line}")
        else:
            shown.append(f"$ kyt {line}")
        out = res.stdout
        if "stderr" in self.options:
            out += res.stderr
        text = "\n".join(shown) + "\n" + out.rstrip("\n")
        if "show-file" in self.options:
            name = self.options["show-file"]
            path = Path(config.kyt_scratch) / name
            if not path.is_file():
                raise self.error(f"kyt example '{line}' wrote no file {name}")
            count = self.options.get("lines", 8)
            head = path.read_text(encoding="utf-8", errors="replace").splitlines()[:count]
            text += f"\n$ head -n {count} {name}\n" + "\n".join(head)
        block = nodes.literal_block(text, text)
        block["language"] = "console"
        return [block]


class KytHelp(Directive):
    """`kyt --help`, then each command's --help, as sections' literal blocks."""
    has_content = False

    def run(self):
        config = self.state.document.settings.env.config
        res = run_kyt(config, ["--help"])
        if res.returncode != 0:
            raise self.error(f"kyt --help exited with {res.returncode}: {res.stderr}")
        result = [self._block("kyt --help", res.stdout)]
        for command in self._commands(res.stdout):
            sub = run_kyt(config, [command, "--help"])
            if sub.returncode != 0:
                raise self.error(f"kyt {command} --help exited with {sub.returncode}: {sub.stderr}")
            section = nodes.section(ids=[f"kyt-{command}"], names=[f"kyt {command}"])
            section += nodes.title(text=f"kyt {command}")
            section += self._block(f"kyt {command} --help", sub.stdout)
            result.append(section)
        return result

    @staticmethod
    def _commands(help_text):
        commands, in_list = [], False
        for line in help_text.splitlines():
            if re.match(r"^[A-Z][A-Za-z ]*:\s*$", line):
                in_list = line.strip().upper().startswith("SUBCOMMAND")
                continue
            m = re.match(r"^  (\w[\w-]*)\s", line)
            if in_list and m:
                commands.append(m.group(1))
        if not commands:
            raise ExtensionError("kyt --help lists no commands")
        return commands

    @staticmethod
    def _block(title, text):
        body = f"$ {title}\n{text.rstrip()}"
        block = nodes.literal_block(body, body)
        block["language"] = "text"
        return block


# ---- troff manual pages ----------------------------------------------------

_ESCAPES = [("\\-", "-"), ("\\(em", "—"), ("\\(en", "–"), ("\\(bu", "•"), ("\\&", ""),
            ("\\e", "\\"), ("\\ ", " "), ("\\~", " "), ("\\|", "")]


def _inline(text, start="R"):
    """Text with \\fB \\fI \\fR \\fP into (font, text) runs."""
    for a, b in _ESCAPES:
        text = text.replace(a, b)
    runs, font, prev = [], start, start
    for part in re.split(r"(\\f[BIRP])", text):
        if re.fullmatch(r"\\f[BIRP]", part):
            new = part[2]
            if new == "P":
                new = prev
            prev, font = font, new
        elif part:
            runs.append((font, part))
    return runs


def _nodes(runs):
    out = []
    for font, text in runs:
        if font == "B":
            out.append(nodes.strong(text, text))
        elif font == "I":
            out.append(nodes.emphasis(text, text))
        else:
            out.append(nodes.Text(text))
    return out


def _macro_runs(macro, rest):
    try:
        args = shlex.split(rest.replace("\\", "\\\\"), posix=True)
    except ValueError:
        args = rest.split()
    args = [a.replace("\\\\", "\\") for a in args]
    if macro in ("B", "I"):
        return _inline(" ".join(args), macro)
    fonts = macro  # BR, RB, BI, IB, IR, RI
    runs = []
    for i, a in enumerate(args):
        runs += _inline(a, fonts[i % 2])
    return runs


class ManPage(Directive):
    required_arguments = 1

    def run(self):
        env = self.state.document.settings.env
        path = Path(env.config.kyt_source_dir) / self.arguments[0]
        env.note_dependency(str(path))
        lines = path.read_text().splitlines()
        return self._convert(lines)

    def _convert(self, lines):
        out, para, term, deflist, item = [], [], None, None, None
        literal = None

        def flush_para():
            nonlocal para
            if para:
                p = nodes.paragraph()
                for n in _nodes(para):
                    p += n
                (item[1] if item is not None else out).append(p)
                para = []

        def close_list():
            nonlocal deflist, item
            flush_para()
            if deflist is not None:
                out.append(deflist)
            deflist, item = None, None

        pending_term = 0
        for raw in lines:
            if literal is not None:
                if raw.startswith(".fi") or raw.startswith(".EE"):
                    text = "\n".join(literal)
                    block = nodes.literal_block(text, text)
                    (item[1] if item is not None else out).append(block)
                    literal = None
                else:
                    literal.append("".join(t for _, t in _inline(raw)))
                continue
            if raw.startswith('.\\"') or raw.startswith("'\\\""):
                continue
            if raw.startswith("."):
                macro, _, rest = raw[1:].partition(" ")
                if macro == "TH":
                    continue
                if macro in ("SH", "SS"):
                    close_list()
                    title = " ".join(shlex.split(rest)).capitalize()
                    out.append(nodes.rubric(title, title))
                    continue
                if macro in ("PP", "LP", "P", "sp"):
                    if item is not None and macro != "sp":
                        close_list()
                    flush_para()
                    continue
                if macro == "br":
                    para.append(("R", "\n"))
                    continue
                if macro in ("RS", "RE", "ad", "na", "hy", "nh"):
                    continue
                if macro in ("nf", "EX"):
                    flush_para()
                    literal = []
                    continue
                if macro == "TP":
                    flush_para()
                    if deflist is None:
                        deflist = nodes.definition_list()
                    item = [nodes.definition_list_item(), nodes.definition()]
                    item[0] += nodes.term()
                    item[0] += item[1]
                    deflist += item[0]
                    pending_term = 1
                    continue
                if macro == "TQ":
                    pending_term = 1
                    continue
                if macro in ("B", "I", "BR", "RB", "BI", "IB", "IR", "RI"):
                    runs = _macro_runs(macro, rest)
                else:
                    raise ExtensionError(f"manual page macro .{macro} is not known to the manual's converter")
            else:
                runs = _inline(raw)
            if pending_term and item is not None:
                term_node = item[0][0]
                if pending_term == 1 and len(term_node):
                    term_node += nodes.Text("; ")
                elif pending_term == 2:
                    term_node += nodes.Text(" ")
                for n in _nodes(runs):
                    term_node += n
                # A tag written over two lines leaves a bracket open.
                shown = term_node.astext()
                pending_term = 2 if shown.count("[") > shown.count("]") else 0
                continue
            if para:
                para.append(("R", " "))
            para += runs
        close_list()
        return out


class KytOxaShot(Directive):
    """A window picture from the screenshot run, by its name without .png."""
    required_arguments = 1
    final_argument_whitespace = False
    has_content = True  # the caption

    def run(self):
        env = self.state.document.settings.env
        name = self.arguments[0]
        made = Path(env.srcdir) / "_shots" / f"{name}.png"
        if not made.is_file():
            raise self.error(f"picture {name} was not made by the screenshot run")
        env.kyt_shots = getattr(env, "kyt_shots", set()) | {name}
        caption = " ".join(self.content) or name
        figure = nodes.figure()
        image = nodes.image(uri=f"/_shots/{name}.png", alt=caption)
        figure += image
        figure += nodes.caption(caption, caption)
        # The image collector resolves uris relative to the document.
        image["uri"] = os.path.relpath(made, Path(env.doc2path(env.docname)).parent)
        return [figure]


# ---- the code tables ------------------------------------------------------

_TABLES = {"al": ("kAlStatus", 4, "AL status code"), "sdo": ("kSdoAbort", 8, "Abort code")}


def code_table(source_dir, which):
    """(code, meaning) rows of the programs' own table, wherever it lives."""
    name = _TABLES[which][0]
    pattern = re.compile(name + r"\[\]\s*=\s*\{(.*?)\n\};", re.S)
    found = []
    for folder in ("services", "config"):
        for path in sorted((Path(source_dir) / folder).rglob("*.cpp")):
            m = pattern.search(path.read_text(encoding="utf-8"))
            if m:
                found.append((path, m.group(1)))
    if len(found) != 1:
        raise ExtensionError(f"the table {name} should be in one source file, found: {[str(p) for p, _ in found]}")
    path, body = found[0]
    rows = [(int(c, 16), t) for c, t in re.findall(r'\{\s*(0x[0-9A-Fa-f]+)\s*,\s*"((?:[^"\\]|\\.)*)"\s*\}', body)]
    if not rows:
        raise ExtensionError(f"no codes in {name} of {path}")
    return path, rows


def code_advice(path, which):
    advice = {}
    for line in Path(path).read_text(encoding="utf-8").splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        kind, code, text = line.split(None, 2)
        if kind == which:
            advice[int(code, 16)] = text
    return advice


class EcatCodes(Directive):
    """`al` or `sdo`: every code of the table with its meaning and advice."""
    required_arguments = 1

    def run(self):
        env = self.state.document.settings.env
        which = self.arguments[0]
        if which not in _TABLES:
            raise self.error(f"ecat-codes takes al or sdo, not {which}")
        path, rows = code_table(env.config.kyt_source_dir, which)
        env.note_dependency(str(path))
        advice_file = Path(env.srcdir) / "code-advice.txt"
        advice = code_advice(advice_file, which)
        known = {c for c, _ in rows}
        stray = sorted(set(advice) - known)
        if stray:
            raise self.error(f"code-advice.txt names codes the tables do not know: {[hex(c) for c in stray]}")
        digits, head = _TABLES[which][1], _TABLES[which][2]
        body = [(f"0x{c:0{digits}X}", t, advice.get(c, "")) for c, t in rows]
        if which == "al":
            body.append(("0x8000 … 0xFFFF", "vendor specific", "See the device's manual."))
        table = nodes.table(classes=["ecat-codes"])
        group = nodes.tgroup(cols=3)
        table += group
        for width in (14, 40, 46):
            group += nodes.colspec(colwidth=width)
        thead = nodes.thead()
        group += thead
        thead += self._row((head, "Meaning", "What to do"))
        tbody = nodes.tbody()
        group += tbody
        for r in body:
            tbody += self._row(r, literal_first=True)
        return [table]

    @staticmethod
    def _row(cells, literal_first=False):
        row = nodes.row()
        for i, text in enumerate(cells):
            entry = nodes.entry()
            para = nodes.paragraph()
            para += nodes.literal(text, text) if literal_first and i == 0 else nodes.Text(text)
            entry += para
            row += entry
        return row


def setup(app):
    app.add_config_value("kyt_exe", "", "env")
    app.add_config_value("kyt_sim_plugin", "", "env")
    app.add_config_value("kyt_scratch", tempfile.gettempdir(), "env")
    app.add_config_value("kyt_source_dir", "", "env")
    app.add_directive("kyt", KytExample)
    app.add_directive("kyt-help", KytHelp)
    app.add_directive("manpage", ManPage)
    app.add_directive("kytoxa-shot", KytOxaShot)
    app.add_directive("ecat-codes", EcatCodes)
    return {"version": "1", "parallel_read_safe": False}
