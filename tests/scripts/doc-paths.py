#!/usr/bin/env python3
"""Every repository path README.md and docs/ name exists, so the docs cannot drift from the tree.

Usage: doc-paths.py <source folder>

A path is a name that begins with a top folder of the repository (framework/main/window, tests/x11/...), or a
bare source file name (formMain.h, check-layers-plants.sh), which must be the name of some file of the tree. A
unit may be named without its suffix (platform/IniFile). Texts in double quotes are the system's own names (files
of a root, such as "update/dbupdate.sql"), and a name that goes on with a placeholder (<id>) or a wildcard is a
pattern: neither is checked. README.md also lists the rooms of framework/main bottom up: in the order of the layer
check's layers, every room of it, and docs/decisions.md, the index of the decisions, lists every file of
docs/decisions/ and, under it, every section heading it holds; no such file reaches MAX_DECISION_LINES lines. A
decision that sends the reader to another (see "Archive extraction") names a section heading of the decisions.

A code name is what a pair of backticks holds when it is a C++ name and reads as one of ours: a function
(`Name()`, `Name(args)`), a qualified name (`Class::Member`, each part checked), a T or I class name
(`THalvexStartup`) or a CamelCase word (`SetMessagePresenter`, `fileMD5`). Each of its words must be a word of the
code (the tracked files of CODE_FOLDERS and the top CMakeLists.txt, names inside strings included). Anything else
in backticks is no code name by that rule: a text with a blank (a shell command, a message), with a dot, slash,
equals sign or quote (a file, a path, a setting, a key), or a word in one case (`unit`, `SYSTEM`). A name that the
docs give as removed or never declared cannot be told apart by a rule: those few are listed in
doc-names-allowed.txt beside this script.
"""
import os
import re
import runpy
import subprocess
import sys

SOURCE_NAME = r"[A-Za-z_][\w+-]*\.(?:cpp|h|py|sh|cmake|sql|qss)"
CODE_FOLDERS = ("framework", "products", "hosts", "loader", "update", "lantor", "merrow", "packages", "platform", "db",
                "tools", "tests", "scripts", "cmake", "bench", "fuzz")
CODE_SPAN = re.compile(r"`([^`]+)`")
QUALIFIED = re.compile(r"[A-Za-z_]\w*(?:::~?[A-Za-z_]\w*)*")
CALL = re.compile(r"(.+?)\((?:[^()]*)\)")
MAX_DECISION_LINES = 800


def decisions_index_faults(root, files):
    """Faults of docs/decisions.md against the section headings of the files of docs/decisions/."""
    rooms = sorted(f for f in files if f.startswith("docs/decisions/") and f.endswith(".md"))
    if not rooms:
        return []
    with open(os.path.join(root, "docs", "decisions.md"), encoding="utf-8") as f:
        index = f.read().splitlines()
    listed = {}
    current = None
    for line in index:
        room = re.fullmatch(r"### ([\w.-]+\.md)", line)
        if room:
            current = listed.setdefault(room.group(1), set())
        elif current is not None and line.startswith("  - "):
            current.add(line[4:])
    faults = []
    headings = set()
    texts = {}
    for room in rooms:
        with open(os.path.join(root, room), encoding="utf-8") as f:
            texts[room] = f.read()
        headings.update(line[4:] for line in texts[room].splitlines() if line.startswith("### "))
    for room, text in texts.items():
        for match in re.finditer(r'\bsee "([^"]+)"', text):
            if " ".join(match.group(1).split()) not in headings:
                number = text.count("\n", 0, match.start()) + 1
                faults.append(f"{room}:{number}: no section \"{match.group(1)}\" in the decisions")
    for room in rooms:
        name = os.path.basename(room)
        lines = texts[room].splitlines()
        if len(lines) >= MAX_DECISION_LINES:
            faults.append(f"{room}: {len(lines)} lines, split it (at most {MAX_DECISION_LINES - 1})")
        if name not in listed:
            faults.append(f"docs/decisions.md: {room} is not listed")
            continue
        if f"(decisions/{name})" not in "\n".join(index):
            faults.append(f"docs/decisions.md: no link to {room}")
        for heading in (line[4:] for line in lines if line.startswith("### ")):
            if heading not in listed[name]:
                faults.append(f"docs/decisions.md: section \"{heading}\" of {room} is not listed under it")
    faults += [f"docs/decisions.md: {name} is no file of docs/decisions/" for name in sorted(listed)
               if f"docs/decisions/{name}" not in rooms]
    return faults


def code_name(span):
    """The words of a backticked span that must be words of the code, or None when it is no code name."""
    call = CALL.fullmatch(span)
    name = call.group(1) if call else span
    if not QUALIFIED.fullmatch(name):
        return None
    words = [w.lstrip("~") for w in name.split("::")]
    if call or len(words) > 1 or re.match(r"[TI][A-Z]", name) or re.search(r"[a-z0-9][A-Z]", name):
        return words
    return None


def code_names_missing(root, files, docs):
    """Faults of the code names in backticks of the docs that no file of the code spells."""
    words = set()
    for f in files:
        if f.split("/")[0] not in CODE_FOLDERS and f != "CMakeLists.txt":
            continue
        try:
            with open(os.path.join(root, f), encoding="utf-8", errors="replace") as source:
                words.update(re.findall(r"[A-Za-z_]\w*", source.read()))
        except IsADirectoryError:
            continue
    allowed_path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "doc-names-allowed.txt")
    with open(allowed_path, encoding="utf-8") as f:
        allowed = {line.split("#")[0].strip() for line in f} - {""}
    faults = []
    checked = 0
    for doc in docs:
        with open(os.path.join(root, doc), encoding="utf-8") as f:
            text = f.read()
        for match in CODE_SPAN.finditer(text):
            names = code_name(match.group(1))
            if names is None:
                continue
            checked += 1
            missing = [w for w in names if w not in words and w not in allowed]
            if missing:
                number = text.count("\n", 0, match.start()) + 1
                faults.append(f"{doc}:{number}: {match.group(1)} is no name of the code ({', '.join(missing)})")
    return faults, checked


def rooms_out_of_order(root):
    """Faults of README.md's list of the shell's rooms against the layers of scripts/check-layers."""
    layers = runpy.run_path(os.path.join(root, "scripts", "check-layers"))["LAYERS"]
    levels = {p[len("framework/main/") :]: level for p, level in layers if p.startswith("framework/main/")}
    with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
        text = f.read()
    start = text.find("- `framework/main/`")
    if start < 0:
        return ["README.md: no entry for framework/main/"]
    end = text.find("\n- ", start + 1)
    rooms = re.findall(r"`(\w+)/`", text[start:end])
    faults = [f"README.md: room {room}/ has no layer in scripts/check-layers" for room in rooms if room not in levels]
    listed = [room for room in rooms if room in levels]
    faults += [f"README.md: room {room}/ is missing" for room in sorted(levels) if room not in listed]
    for lower, upper in zip(listed, listed[1:]):
        if levels[upper] < levels[lower]:
            faults.append(f"README.md: room {upper}/ (layer {levels[upper]}) listed above {lower}/ "
                          f"(layer {levels[lower]})")
    return faults


def main():
    if len(sys.argv) > 1 and sys.argv[1] in ("-h", "--help"):
        print("usage: doc-paths.py <source folder>")
        print("  fails, naming them, on repository paths and code names that README.md and docs/ name but the")
        print("  tree lacks")
        return 0
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    files = set(subprocess.run(["git", "-C", root, "ls-files", "-co", "--exclude-standard"], check=True,
                               capture_output=True, text=True).stdout.splitlines())
    files = {f for f in files if os.path.exists(os.path.join(root, f))}
    folders = {os.path.dirname(f) for f in files}
    for folder in list(folders):
        while folder:
            folder = os.path.dirname(folder)
            folders.add(folder)
    names = {os.path.basename(f) for f in files}
    tops = sorted({f.split("/")[0] for f in files if "/" in f and not f.startswith("docs/")} | {"docs"})
    path = re.compile(r"(?<![\w./<>$~-])((?:%s)/[\w./+-]*)" % "|".join(map(re.escape, tops)))
    bare = re.compile(r"(?<![\w./<>$~-])(%s)\b" % SOURCE_NAME)
    quoted = re.compile(r'"[^"]*"')
    docs = ["README.md"] + sorted(f for f in files if f.startswith("docs/") and f.endswith(".md"))
    faults = []
    checked = 0
    for doc in docs:
        with open(os.path.join(root, doc), encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                line = quoted.sub('""', line)
                for match in path.finditer(line):
                    if line[match.end() : match.end() + 1] in ("<", "*"):
                        continue
                    name = match.group(1).rstrip(".,:;)").rstrip("/")
                    checked += 1
                    if name in files or name in folders or name + ".h" in files or name + ".cpp" in files:
                        continue
                    faults.append(f"{doc}:{number}: {name} is no path of the tree")
                for match in bare.finditer(line):
                    if line[match.end() : match.end() + 1] in ("/", "<", "*"):
                        continue
                    checked += 1
                    if match.group(1) not in names:
                        faults.append(f"{doc}:{number}: {match.group(1)} is no file of the tree")
    faults += rooms_out_of_order(root)
    faults += decisions_index_faults(root, files)
    name_faults, names_checked = code_names_missing(root, files, docs)
    faults += name_faults
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} fault(s) in the docs: names the tree lacks or an incomplete index of the decisions")
        return 1
    print(f"{checked} paths and {names_checked} code names in README.md and docs/, each one in the tree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
