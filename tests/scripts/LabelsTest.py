#!/usr/bin/env python3
"""The suite's speed labels as CTest sees them in a build: every GoogleTest test carries its folder's
label and exactly one of fast and slow, and `ctest -L fast` and `ctest -L slow` each select some.

Usage: LabelsTest.py BUILD_FOLDER
"""

import json
import subprocess
import sys
import unittest

BUILD = sys.argv[1]


def tests_in(*options):
    run = subprocess.run(["ctest", "--test-dir", BUILD, "--show-only=json-v1", *options],
                         capture_output=True, text=True, check=True)
    return json.loads(run.stdout)["tests"]


def is_googletest(test):
    return any(argument.startswith("--gtest_filter=") for argument in test.get("command", []))


def labels_of(test):
    return next((p["value"] for p in test.get("properties", []) if p["name"] == "LABELS"), [])


class Labels(unittest.TestCase):
    def test_every_googletest_test_is_fast_or_slow_and_each_label_selects_some(self):
        googletest = [test for test in tests_in() if is_googletest(test)]
        self.assertTrue(googletest, "the build holds no discovered GoogleTest test")
        for test in googletest:
            labels = labels_of(test)
            speeds = [label for label in labels if label in ("fast", "slow")]
            self.assertEqual(len(speeds), 1, f"{test['name']} is labelled {labels}")
            self.assertEqual(len(labels), 2, f"{test['name']} is labelled {labels}")
        for speed in ("fast", "slow"):
            with self.subTest(speed):
                selected = [test["name"] for test in tests_in("-L", f"^{speed}$") if is_googletest(test)]
                self.assertTrue(selected, f"ctest -L {speed} selects no GoogleTest test")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
