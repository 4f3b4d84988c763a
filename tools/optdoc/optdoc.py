#!/usr/bin/env python3
"""optdoc: the documentation of ruvadoru's options, made from host/cli/options.txt.

    optdoc.py cpp OPTIONS.txt OUT.cpp                 --help's text and the parser's table
    optdoc.py man OPTIONS.txt TEMPLATE.scd OUT.scd VERSION
                                                      the man page's scdoc source
    optdoc.py bash OPTIONS.txt OUT                    bash completion
    optdoc.py zsh OPTIONS.txt OUT                     zsh completion
    optdoc.py readme OPTIONS.txt README.md --check|--update
                                                      the README's option table

The README lives in the source tree, so it is not written at build time: a test checks it and
--update rewrites the table between its two markers.
"""

import re
import sys
import textwrap

PROGRAM = "ruvadoru"
USAGE_HEAD = (
    "usage: ruvadoru [options]\n"
    "Runs the intro on an emulated VGA PC, in a window or headless.\n"
    "\n"
)
README_BEGIN = "<!-- options: made from host/cli/options.txt by tools/optdoc/optdoc.py -->"
README_END = "<!-- end of options -->"
HELP_WIDTH = 79
HELP_COLUMN = 22


class Option:
    def __init__(self, names, value, complete, default, text, line):
        self.names = names  # the first is the long name
        self.value = value  # None for a flag
        self.complete = complete  # (kind, words) or None
        self.default = default  # the value when none is given, or None
        self.text = text
        self.line = line

    def full_text(self):
        return self.text + (f" (default: `{self.default}`)" if self.default else "")


class Keys:
    """The window's keys: a heading, then rows of a key (or {--OPTION}, its default keys) and
    what it does."""

    def __init__(self, heading):
        self.heading = heading
        self.rows = []  # (keys, option or None, text)


# How the help and the man page write a key of a binding.
KEY_NAMES = {"ctrl": "Ctrl", "alt": "Alt", "shift": "Shift", "pause": "Pause",
             "printscreen": "PrintScreen", "scrolllock": "ScrollLock", "pageup": "PageUp",
             "pagedown": "PageDown", "volumeup": "VolumeUp", "volumedown": "VolumeDown",
             "mute": "Mute", "insert": "Insert", "delete": "Delete", "home": "Home", "end": "End"}


def pretty_keys(combos):
    return ", ".join("+".join(KEY_NAMES.get(part, part.upper()) for part in combo.split("+"))
                     for combo in combos.split(","))


def fail(path, line, message):
    sys.exit(f"{path}:{line}: {message}")


def parse_key_row(path, number, raw, keys, options):
    m = re.fullmatch(r"  (\{(--[-\w]+)\}|\S+(?: \S+)*?)  +(\S.*)", raw)
    if not m:
        fail(path, number, "expected a key row: KEYS, two blanks, what it does")
    option = None
    if m.group(2):
        option = next((o for o in options if o.names[0] == m.group(2) and o.default), None)
        if option is None:
            fail(path, number, f"{m.group(2)} is no option with a default above")
    keys.rows.append((m.group(1), option, m.group(3)))


def parse(path):
    options = []
    keys = None
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    current = None
    for number, raw in enumerate(lines, 1):
        if not raw.strip():
            current = None
            continue
        if raw.startswith("#"):
            continue
        if raw.startswith("= "):
            keys = Keys(raw[2:])
            continue
        if keys is not None:
            parse_key_row(path, number, raw, keys, options)
            continue
        if raw.startswith("  "):
            if current is None:
                fail(path, number, "text without an option above it")
            current.text = (current.text + " " + raw.strip()).strip()
            continue
        m = re.fullmatch(r"(-[-\w]+(?:, -[-\w]+)*)(?: ([^\s{=]+))?(?: \{(\w+)((?: [^\s}]+)*)\})?"
                         r"(?: = (\S+))?", raw)
        if not m:
            fail(path, number, f"not an option line: {raw!r}")
        names = m.group(1).split(", ")
        # The parser knows an option by its long name, and at most one letter beside it.
        if not names[0].startswith("--") or len(names) > 2 or any(
                not re.fullmatch(r"-\w", n) for n in names[1:]):
            fail(path, number, "expected --LONG or --LONG, -L")
        complete = None
        if m.group(3):
            kind, words = m.group(3), m.group(4).split()
            if kind not in ("dir", "file", "word") or (kind == "dir" and words):
                fail(path, number, f"unknown completion {{{kind}}}")
            if m.group(2) is None:
                fail(path, number, "a completion for an option without a value")
            complete = (kind, words)
        if m.group(5) and m.group(2) is None:
            fail(path, number, "a default for an option without a value")
        current = Option(names, m.group(2), complete, m.group(5), "", number)
        options.append(current)
    seen = set()
    for o in options:
        if not o.text:
            fail(path, o.line, f"{o.names[0]} has no text")
        for name in o.names:
            if name in seen:
                fail(path, o.line, f"{name} twice")
            seen.add(name)
    return options, keys


def plain(text):
    return text.replace("`", "")


def c_string(text):
    out = []
    for line in text.splitlines(keepends=True):
        escaped = line.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")
        out.append(f'    "{escaped}"')
    return "\n".join(out)


def help_entry(head, text):
    body = textwrap.wrap(plain(text), HELP_WIDTH - HELP_COLUMN, break_on_hyphens=False)
    out = [head + "\n"] if len(head) > HELP_COLUMN - 2 else [head.ljust(HELP_COLUMN) + body.pop(0) + "\n"]
    out.extend(" " * HELP_COLUMN + line + "\n" for line in body)
    return "".join(out)


def key_rows(keys):
    """The rows of the keys' table: the keys as written, and what they do."""
    rows = []
    for written, option, text in keys.rows if keys else []:
        if option:
            rows.append((pretty_keys(option.default), f"{text} (`{option.names[0]}`)"))
        else:
            rows.append((written, text))
    return rows


def help_text(options, keys):
    out = [USAGE_HEAD]
    for o in options:
        out.append(help_entry("  " + ", ".join(o.names) + (f" {o.value}" if o.value else ""),
                              o.full_text()))
    if keys:
        out.append("\n" + keys.heading + "\n")
        out.extend(help_entry("  " + written, text) for written, text in key_rows(keys))
    return "".join(out)


def repeatable(o):
    return "(repeatable)" in o.text


def write_cpp(options, keys, out):
    rows = []
    for o in options:
        short = f"'{o.names[1][1]}'" if len(o.names) > 1 else "0"
        default = f'"{o.default}"' if o.default else "nullptr"
        rows.append(f'    {{"{o.names[0][2:]}", {short}, {"true" if o.value else "false"}, '
                    f'{"true" if repeatable(o) else "false"}, {default}}},')
    table = "\n".join(rows)
    out.write(
        "// Made by tools/optdoc/optdoc.py from host/cli/options.txt: edit that file instead.\n"
        '#include "host/cli/options.h"\n\nnamespace host {\n\n'
        f"const char kUsage[] =\n{c_string(help_text(options, keys))};\n\n"
        f"const OptionDoc kOptionDocs[] = {{\n{table}\n}};\n"
        "const std::size_t kOptionDocCount = std::size(kOptionDocs);\n\n"
        "}  // namespace host\n"
    )


def scdoc_escape(text):
    text = re.sub(r"([\\*_])", r"\\\1", text)
    return re.sub(r"`([^`]*)`", r"*\1*", text)


def write_man(options, keys, template_path, out, version):
    entries = []
    for o in options:
        head = ", ".join("*" + scdoc_escape(n) + "*" for n in o.names)
        if o.value:
            head += " _" + scdoc_escape(o.value) + "_"
        text = scdoc_escape(o.full_text())
        entries.append(f"{head}\n\t{text[0].upper()}{text[1:]}.\n")
    key_entries = "".join(f"*{scdoc_escape(k)}*\n\t{scdoc_escape(t)[0].upper()}{scdoc_escape(t)[1:]}.\n\n"
                          for k, t in key_rows(keys))
    with open(template_path, encoding="utf-8") as f:
        template = f.read()
    if "@OPTIONS@" not in template:
        sys.exit(f"{template_path}: no @OPTIONS@ line")
    if "@KEYS@" not in template:
        sys.exit(f"{template_path}: no @KEYS@ line")
    out.write(template.replace("@OPTIONS@\n", "\n".join(entries)).replace("@KEYS@\n", key_entries)
              .replace("@VERSION@", version))


def bash_action(o):
    kind, words = o.complete or ("none", [])
    if kind == "dir":
        return "_filedir -d"
    if kind == "file":
        return "_filedir '@(" + "|".join(words) + ")'" if words else "_filedir"
    if kind == "word":
        return "COMPREPLY=($(compgen -W '" + " ".join(words) + "' -- \"$cur\"))"
    return ":"  # a number, a time or a list: nothing to offer


def write_bash(options, out):
    cases = {}  # action -> the options that take it, in the order of the source
    for o in options:
        if o.value:
            cases.setdefault(bash_action(o), []).extend(o.names)
    valued = "".join(
        f"    {'|'.join(names)})\n      {action}\n      return\n      ;;\n"
        for action, names in cases.items()
    )
    names = " ".join(n for o in options for n in o.names if n.startswith("--"))
    out.write(
        f"# bash completion for {PROGRAM}; made by tools/optdoc/optdoc.py from host/cli/options.txt.\n"
        f"_{PROGRAM}() {{\n"
        "  local cur prev words cword\n"
        "  _init_completion || return\n"
        '  case "$prev" in\n'
        f"{valued}"
        "  esac\n"
        f"  COMPREPLY=($(compgen -W '{names}' -- \"$cur\"))\n"
        f"}} && complete -F _{PROGRAM} {PROGRAM}\n"
    )


def zsh_quote(text):
    return plain(text).replace("\\", "\\\\").replace("'", "'\\''").replace("[", "\\[").replace(
        "]", "\\]").replace(":", "\\:")


def write_zsh(options, out):
    arguments = []
    for o in options:
        summary = zsh_quote(re.split("[;:(]", o.text)[0].strip())
        repeat = "*" if repeatable(o) else ""
        if len(o.names) > 1:
            head = f"'({' '.join(o.names)})'{{{','.join(o.names)}}}'"
        else:
            head = f"'{repeat}{o.names[0]}"
        argument = f"{head}[{summary}]"
        if o.value:
            kind, words = o.complete or ("none", [])
            action = {
                "dir": "_files -/",
                "file": "_files" + (" -g \"*.(" + "|".join(words) + ")\"" if words else ""),
                "word": "(" + " ".join(words) + ")",
                "none": " ",
            }[kind]
            argument += f":{zsh_quote(o.value)}:{action}"
        arguments.append("  " + argument + "'")
    out.write(
        f"#compdef {PROGRAM}\n# zsh completion; made by tools/optdoc/optdoc.py from host/cli/options.txt.\n"
        "_arguments -s \\\n" + " \\\n".join(arguments) + "\n"
    )


def readme_table(options, keys):
    rows = ["| option | what it does |", "|---|---|"]
    for o in options:
        names = ", ".join(f"`{n}" + (f" {o.value}`" if o.value and n == o.names[0] else "`") for n in o.names)
        rows.append(f"| {names} | {o.full_text().replace('|', chr(92) + '|')} |")
    rows += ["", keys.heading, "", "| key | what it does |", "|---|---|"] if keys else []
    rows += [f"| {k} | {t.replace('|', chr(92) + '|')} |" for k, t in key_rows(keys)]
    return "\n".join(rows) + "\n"


def readme(options, keys, path, mode):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    begin, end = text.find(README_BEGIN), text.find(README_END)
    if begin < 0 or end < begin:
        sys.exit(f"{path}: the markers of the option table are missing")
    start = begin + len(README_BEGIN) + 1
    table = readme_table(options, keys)
    if text[start:end] == table:
        return
    if mode == "--check":
        sys.exit(f"{path}: the option table differs from host/cli/options.txt; "
                 f"run: python3 tools/optdoc/optdoc.py readme host/cli/options.txt {path} --update")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text[:start] + table + text[end:])


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    command, source = argv[1], argv[2]
    options, keys = parse(source)
    if command == "readme" and len(argv) == 5 and argv[4] in ("--check", "--update"):
        readme(options, keys, argv[3], argv[4])
        return
    writers = {
        "cpp": (4, lambda out: write_cpp(options, keys, out)),
        "man": (6, lambda out: write_man(options, keys, argv[3], out, argv[5])),
        "bash": (4, lambda out: write_bash(options, out)),
        "zsh": (4, lambda out: write_zsh(options, out)),
    }
    if command not in writers or len(argv) != writers[command][0]:
        sys.exit(__doc__)
    with open(argv[-2] if command == "man" else argv[3], "w", encoding="utf-8") as out:
        writers[command][1](out)


if __name__ == "__main__":
    main(sys.argv)
