"""Writes the type stubs of kelvane._kelvane, OUTPUT/kelvane/_kelvane.pyi, from the module itself.

    PYTHONPATH=OUTPUT python3 cmake/python-stubs.py OUTPUT

mypy's stubgen makes them from the signatures that the module's docstrings begin with. Where its
reader of those signatures takes no keyword-only parameters (a bare `*`, as in `extract`), it
gives the function as `(*args, **kwargs) -> Any`; such a function's signature is then written
from its docstring here, as the module gives it.
"""

import re
import sys
from pathlib import Path

from mypy.stubgen import main as stubgen

MODULE = "kelvane._kelvane"
# The names of typing that the stubs may use, as stubgen imports them.
TYPING = ("Any", "Callable", "ClassVar", "Dict", "Iterable", "Iterator", "List", "Optional",
          "Tuple", "Union")


def keyword_only_signatures(module):
    """{(class name or None, function name): its signature as a stub writes it}, for every
    function of the module with keyword-only parameters."""
    found = {}

    def look(owner, name, function):
        first = (getattr(function, "__doc__", None) or "").split("\n", 1)[0]
        parts = re.fullmatch(re.escape(name) + r"\((.*)\) -> (.+)", first)
        if not parts or not re.search(r"(^|, )\*(, |$)", parts.group(1)):
            return
        signature = first.replace(MODULE + ".", "")
        if owner is not None:
            signature = re.sub(r"\(self: \w+", "(self", signature, count=1)
        found[(owner, name)] = signature

    for name, value in vars(module).items():
        if isinstance(value, type):
            for member, function in vars(value).items():
                look(name, member, function)
        elif callable(value):
            look(None, name, value)
    return found


def main(output):
    stubgen(["--quiet", "-m", MODULE, "-o", output])
    import kelvane._kelvane as module

    signatures = keyword_only_signatures(module)
    stub = Path(output, *MODULE.split(".")).with_suffix(".pyi")
    lines, owner = [], None
    for line in stub.read_text(encoding="utf-8").splitlines():
        opened = re.match(r"class (\w+)", line)
        if opened:
            owner = opened.group(1)
        elif line and not line[0].isspace():
            owner = None
        unread = re.fullmatch(r"(\s*)def (\w+)\((?:self, )?\*args, \*\*kwargs\) -> Any: \.\.\.", line)
        if unread and (owner, unread.group(2)) in signatures:
            line = f"{unread.group(1)}def {signatures[owner, unread.group(2)]}: ..."
        lines.append(line)
    # The names of typing as the stubs use them now.
    body = [line for line in lines if not line.startswith("from typing import ")]
    used = [name for name in TYPING if any(re.search(rf"\b{name}\b", line) for line in body)]
    while body and not body[0]:
        body.pop(0)
    head = [f"from typing import {', '.join(used)}", ""] if used else []
    stub.write_text("\n".join(head + body) + "\n", encoding="utf-8")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: python-stubs.py OUTPUT")
    main(sys.argv[1])
