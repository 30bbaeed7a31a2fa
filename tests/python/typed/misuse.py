"""Mistakes a type checker finds in a user's program: each line marked `# wrong` is one."""

import kelvane

kelvane.open(3)  # wrong: a number is no path
summary = kelvane.extract("icons.raw")
summary.folder + 1  # wrong: the folder is text
kelvane.test("icons.raw").passes.upper()  # wrong: a verdict is a bool
try:
    kelvane.extract("icons.raw", jobs="2")  # wrong: jobs is a number
    kelvane.extract("icons.raw", None, 1, [0])  # wrong: the choice of entries is keyword-only
except kelvane.FolderError as error:
    error.reason + 1  # wrong: the reason is text
with kelvane.open("icons.raw") as container:
    container.inspect(2)  # wrong: jobs is keyword-only
    for entry in container:
        entry.file_size + 1  # wrong: an entry's file size is known from an inspection only
