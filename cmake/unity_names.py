#!/usr/bin/env python3
"""Lists the names one file of a unity batch defines that another file of the batch may pick up.

A test binary compiles its files in batches (cmake/corv.cmake, corv_unity_tests): the files of a
batch share one translation unit, and so one anonymous namespace per namespace. A helper a file
defines there is seen by every file after it in the batch: two helpers of one name and signature
fail the build, but a helper with other parameters quietly joins the other file's overloads, and a
helper named like a function or type of the package hides that one from the files after it. A macro
a file defines reaches the files after it too. This reads the batches CMake wrote into a build tree
and prints every name a file defines at file level (function, type, constant, alias, macro) that a
later file of its batch also defines or uses. It exits 1 when it prints anything.

The engine's own files compile in batches in the Windows build (cmake/windows.cmake). There a file's
public functions are meant to be seen by the others, so only what a file keeps to itself counts:
the names of its anonymous namespaces, its static functions and its macros.

    cmake/unity_names.py build
    cmake/unity_names.py --libraries build    the libraries' batches only, where a file's private
                                              names must not meet another file's private names or
                                              macros (the unit test UnityNames)
"""
import pathlib
import re
import sys

COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
STRING = re.compile(r'"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'')
# Definitions at file level start in the first column (namespaces are not indented here).
TYPE = re.compile(r"^(?:template\s*<[^\n]*>\s*)?(?:class|struct|enum(?:\s+class)?|union)\s+"
                  r"([A-Za-z_]\w*)\s*[:{]", re.M)
ALIAS = re.compile(r"^using\s+([A-Za-z_]\w*)\s*=", re.M)
CONST = re.compile(r"^(?:static\s+|inline\s+)*(?:constexpr|const)\b[^=;({\n]*?\b([A-Za-z_]\w*)\s*(?:=|\{|\[)",
                   re.M)
FUNC = re.compile(r"^(?!(?:return|namespace|using|class|struct|enum|typedef|static_assert|extern|friend|"
                  r"template)\b)[A-Za-z_][\w:<>,\*&\s]*?\b(~?[A-Za-z_]\w*)\s*\(", re.M)
DEFINE = re.compile(r"^\s*#\s*define\s+([A-Za-z_]\w*)", re.M)
MACROS = ("TEST", "GTEST", "INSTANTIATE", "TYPED_TEST", "MATCHER")
USE = re.compile(r"(?<![\w.>:])(?<!->)(?<!::)\b([A-Za-z_]\w*)\b")


def code_of(text):
    return STRING.sub('""', COMMENT.sub("", text))


def defined(code):
    return set(TYPE.findall(code)) | set(ALIAS.findall(code)) | set(CONST.findall(code)) | functions(code)


def functions(code):
    """The functions code defines at file level."""
    names = set()
    for m in FUNC.finditer(code):
        name = m.group(1)
        if (name.isupper() and len(name) > 2) or name.startswith(MACROS):
            continue  # a macro call such as TEST_F(...)
        rest = code[m.end():m.end() + 2000]
        depth, i = 1, 0
        while i < len(rest) and depth:
            depth += {"(": 1, ")": -1}.get(rest[i], 0)
            i += 1
        tail = rest[i:].lstrip()
        # A definition opens a body (perhaps after const, noexcept, a trailing return or an
        # initialiser list); a declaration or a call ends in a semicolon first.
        brace, semi = tail.find("{"), tail.find(";")
        if brace >= 0 and (semi < 0 or brace < semi):
            names.add(name)
    return names


STATIC = re.compile(r"^static\s+[^;{(=]*?\b([A-Za-z_]\w*)\s*\(", re.M)
ANONYMOUS = re.compile(r"^namespace\s*\{", re.M)
NAMED = re.compile(r"^namespace\s+([\w:]+)\s*\{", re.M)


def private(code):
    """The functions a library file keeps to itself (its anonymous namespaces' and its static
    ones), each with the namespace around it: only those can quietly join another file's overloads.
    A same-named type, alias or constant of the same namespace fails the build instead."""
    def around(pos):
        opened = [m.group(1) for m in NAMED.finditer(code, 0, pos)]
        return opened[-1] if opened else ""
    names = {f"{around(m.start())}::{m.group(1)}" for m in STATIC.finditer(code)}
    for m in ANONYMOUS.finditer(code):
        depth, end = 1, m.end()
        while end < len(code) and depth:
            depth += {"{": 1, "}": -1}.get(code[end], 0)
            end += 1
        names |= {f"{around(m.start())}::{f}" for f in functions(code[m.end():end - 1])}
    return names


def main(build, libraries_only=False):
    found = False
    for unity in sorted(pathlib.Path(build).glob("CMakeFiles/*.dir/Unity/unity_*.cxx")):
        files = re.findall(r'#include "([^"]+)"', unity.read_text())
        if libraries_only and any(f.endswith("_test.cpp") for f in files):
            continue
        earlier = {}  # name -> the first file of the batch that defines it
        for f in files:
            text = pathlib.Path(f).read_text(errors="replace")
            code = code_of(text)
            own = defined(code) if f.endswith("_test.cpp") else private(code)
            macros = set(DEFINE.findall(text))
            mine = own | macros
            # A library file's private names are checked against the others' private names and
            # macros only: its uses of public names are its own business.
            used = mine if libraries_only else set(USE.findall(code)) | mine
            if libraries_only:
                used |= set(USE.findall(code)) & {n for n, (_, macro) in earlier.items() if macro}
            for name in sorted(used & earlier.keys()):
                print(f"{unity}: {name} from {earlier[name][0]} reaches {f}")
                found = True
            for name in mine:
                earlier.setdefault(name, (f, name in macros))
    return 1 if found else 0


if __name__ == "__main__":
    args = [a for a in sys.argv[1:] if a != "--libraries"]
    sys.exit(main(args[0] if args else "build", "--libraries" in sys.argv[1:]))
