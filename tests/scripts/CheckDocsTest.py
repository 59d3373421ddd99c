#!/usr/bin/env python3
"""scripts/check-docs on small made trees: a folder the map does not name fails the check with its
name and the line to add; a named folder, a test folder mirroring a named one and the folders the
tree ignores pass."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-docs")

MAP = """# Architecture
| folder | what it holds |
|---|---|
| `lib/` | a library, with `lib/part/` |
| `tests/` | the tests, with `tests/support/` |
| `docs/` | this map |
"""

# name, folders beside the named ones, text added to the map, status, what the output must say
CASES = [
    ("every folder named", [], "", 0, "every folder is named"),
    ("the CI folder without its line", [".ci"], "", 1, "the folder .ci/: add a row"),
    ("a library folder without its line", ["newlib"], "", 1,
     'does not name the folder newlib/: add a row "| `newlib/` | what it holds |" to the table under "## Folders"'),
    ("a library's subfolder without its line", ["lib/part/deep"], "", 1,
     "the folder lib/part/deep/: add `lib/part/deep/` with what it holds to the section on `lib/`"),
    ("a test folder mirroring an unnamed one", ["lib/other", "tests/lib/other"], "", 1,
     "the folder tests/lib/other/: name `lib/other/`, which it mirrors"),
    ("a test folder without its line", ["tests/extra"], "", 1, "the folder tests/extra/: add `tests/extra/`"),
    ("a benchmark without its line", ["bench/speed"], "| `bench/` | benchmarks |\n", 1,
     "the folder bench/speed/: add (`bench/speed`) to the section on the library it measures"),
    ("a new folder once the map names it", ["newlib"], "| `newlib/` | a new library |\n", 0, "every folder is named"),
    ("a test folder mirroring a named one", ["tests/lib/part"], "", 0, "every folder is named"),
    ("folders the tree ignores", ["build/x", "build-fuzz/y", "out/z", "third_party/ggml/src", "tests/lib/Testing",
                                  ".cache/clangd", "lib/.vscode"],
     "| `third_party/` | sources from packages |\n", 0, "every folder is named"),
    ("data folders deep in the tests", ["tests/lib/part/golden"], "", 0, "every folder is named"),
]


def make_tree(root, extra, added):
    for folder in ["lib/part", "tests/support", "tests/lib", "docs"] + extra:
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    with open(os.path.join(root, "docs", "architecture.md"), "w", encoding="utf-8") as file:
        file.write(MAP + added)


class CheckDocs(unittest.TestCase):
    def test_fails_naming_each_folder_the_map_leaves_out(self):
        for name, extra, added, status, says in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                make_tree(root, extra, added)
                run = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
                self.assertEqual(run.returncode, status, run.stdout + run.stderr)
                self.assertIn(says, run.stdout)


if __name__ == "__main__":
    unittest.main()
