#!/usr/bin/env python3
"""The plug-ins as a packager builds and installs them: the installed bundles can be read by every
user and each carries the notices of what it contains and the licences that bind it, and the build
step that loads the plug-in writes nothing into the home folder it runs under.

Usage: PackagingTest.py BUILD_FOLDER LV2_BUNDLE NOTICES
"""

import os
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

BUILD, LV2_BUNDLE, NOTICES = sys.argv[1], sys.argv[2], sys.argv[3]


def lv2_post_build_step():
    """The commands the build runs after linking the LV2 module, as the build file holds them."""
    with open(os.path.join(BUILD, "build.ninja"), encoding="utf-8") as build_file:
        steps = [line.split("=", 1)[1].strip() for line in build_file
                 if line.strip().startswith("POST_BUILD =") and "describe-lv2.py" in line]
    if len(steps) != 1:
        raise AssertionError(f"build.ninja holds {len(steps)} LV2 post-build steps, not one")
    return steps[0].replace("$$", "$")


def everything_below(root):
    for folder, folders, files in os.walk(root):
        for name in folders + files:
            yield os.path.join(folder, name)


class Packaging(unittest.TestCase):
    def test_installed_plugins_are_readable_by_every_user(self):
        with tempfile.TemporaryDirectory() as prefix:
            old_mask = os.umask(0o022)
            try:
                run = subprocess.run(["cmake", "--install", BUILD, "--component", "plugins", "--prefix", prefix],
                                     capture_output=True, text=True)
            finally:
                os.umask(old_mask)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            installed = list(everything_below(prefix))
            self.assertIn(os.path.join(prefix, "lib", "lv2", "Sonavel.lv2", "manifest.ttl"), installed)
            self.assertIn(os.path.join(prefix, "lib", "lv2", "Sonavel.lv2", "dsp.ttl"), installed)
            self.assertTrue(any(path.startswith(os.path.join(prefix, "lib", "vst3")) for path in installed))
            with open(NOTICES, "rb") as source:
                notices = source.read()
            for bundle in (os.path.join("vst3", "Sonavel.vst3", "Contents", "Resources"), os.path.join("lv2", "Sonavel.lv2")):
                with self.subTest(bundle), open(os.path.join(prefix, "lib", bundle, "NOTICES.txt"), "rb") as copy:
                    self.assertEqual(copy.read(), notices, "the notices of the tree, whole")
            for path in installed:
                mode = os.lstat(path).st_mode
                wanted = stat.S_IROTH | (stat.S_IXOTH if stat.S_ISDIR(mode) else 0)
                with self.subTest(os.path.relpath(path, prefix)):
                    self.assertEqual(mode & wanted, wanted, f"mode {stat.filemode(mode)}")

    def test_the_lv2_build_step_leaves_the_home_folder_untouched(self):
        with tempfile.TemporaryDirectory() as scratch:
            home, bundle = os.path.join(scratch, "home"), os.path.join(scratch, "Sonavel.lv2")
            os.mkdir(home)
            os.mkdir(bundle)
            shutil.copy2(os.path.join(LV2_BUNDLE, "libSonavel.so"), bundle)
            environment = {name: value for name, value in os.environ.items() if not name.startswith("XDG_")}
            environment["HOME"] = home
            # The step loads the plug-in, which connects to the display. Without one named, the
            # framework takes ":0", on a test machine often another test's Xvfb, which may end while
            # the step holds it: a name that names none, as every test process has (TestMain).
            if not environment.get("DISPLAY"):
                environment["DISPLAY"] = ":no-display"
            step = lv2_post_build_step().replace(LV2_BUNDLE, shlex.quote(bundle))
            run = subprocess.run(["sh", "-c", step], env=environment, capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, step + "\n" + run.stdout + run.stderr)
            with open(os.path.join(bundle, "dsp.ttl"), encoding="utf-8") as description:
                self.assertIn('"Vocals L"', description.read(), "the step described the copy")
            self.assertEqual(list(everything_below(home)), [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
