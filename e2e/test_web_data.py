"""A data folder that cannot take writes (a full disk, a read-only mount):
the run keeps its web data in memory, says so in one line, and what is
stored there is left exactly as it was, for a later run with room. A data
folder on a disk whose flushes stall (a busy disk) holds nothing up."""

import hashlib
import os
import signal
import subprocess
import unittest
from pathlib import Path

from harness import HarnessError, MirovaneTestCase, wait_until

NOTE = "this run's web data will not be kept"
SLOW_FLUSH = Path(__file__).resolve().parent / "fs" / "slow_flush.py"


def run_root(*argv):
    done = subprocess.run([str(a) for a in argv], capture_output=True, text=True)
    if done.returncode != 0:
        raise HarnessError(f"{' '.join(map(str, argv))}: {done.stderr.strip()}")


def snapshot(folder: Path) -> dict[str, str]:
    """Every file under `folder` by path, with its bytes' hash."""
    out = {}
    for dirpath, _, files in os.walk(folder):
        for name in files:
            path = Path(dirpath) / name
            out[str(path.relative_to(folder))] = hashlib.sha256(path.read_bytes()).hexdigest()
    return out


class DataFolderThatCannotTakeWrites(MirovaneTestCase):
    def run_page(self, home, script, *args):
        """One run: the page's answer to `script`, the app's output."""
        both = self.start_session(env=home)
        session = both.session
        wait_until(lambda: session.execute_sync("return document.readyState") == "complete", 10,
                   what="the page to load")
        answer = session.execute_sync(script, *args)
        os.kill(both.app.pid, signal.SIGTERM)
        self.assertEqual(both.app.wait_exit(), 0, both.app.stderr_text())
        both.stop()
        return answer, both.app.stderr_text()

    def mount(self, *argv, at: Path):
        run_root("mount", *argv, at)
        self.addCleanup(subprocess.run, ["umount", "-l", str(at)], capture_output=True)

    def store(self, home):
        answer, out = self.run_page(home, "localStorage.setItem('kept', 'before'); "
                                          "return localStorage.getItem('kept')")
        self.assertEqual(answer, "before")
        self.assertNotIn(NOTE, out)

    def check_untouched_then_kept(self, home, data: Path, undo):
        stored = snapshot(data)
        self.assertTrue(stored, "the first run stored nothing")
        answer, out = self.run_page(home, "const was = localStorage.getItem('kept'); "
                                          "localStorage.setItem('kept', 'during'); "
                                          "localStorage.setItem('more', 'x'.repeat(100000)); return was")
        self.assertEqual(snapshot(data), stored)
        # This run does not see the stored data either: it never opens it.
        self.assertIsNone(answer)
        notes = [l for l in out.splitlines() if NOTE in l]
        self.assertEqual(len(notes), 1, out)
        self.assertIn(str(data), notes[0])
        undo()
        answer, out = self.run_page(home, "return localStorage.getItem('kept')")
        self.assertEqual(answer, "before")
        self.assertNotIn(NOTE, out)

    def test_on_a_full_disk(self):
        home = self.display.new_home()
        share = Path(home["XDG_DATA_HOME"])
        self.mount("-t", "tmpfs", "-o", "size=8m,mode=0700", "tmpfs", at=share)
        self.store(home)
        filler = share / "filler"
        subprocess.run(["dd", "if=/dev/zero", f"of={filler}", "bs=64k"], capture_output=True)
        self.assertEqual(os.statvfs(share).f_bavail, 0)
        webview = next(share.glob("*/webview"))
        self.check_untouched_then_kept(home, webview, filler.unlink)

    def test_on_a_read_only_mount(self):
        home = self.display.new_home()
        share = Path(home["XDG_DATA_HOME"])
        self.store(home)
        webview = next(share.glob("*/webview"))
        self.mount("--bind", share, at=share)
        run_root("mount", "-o", "remount,bind,ro", share)
        self.check_untouched_then_kept(home, webview,
                                       lambda: run_root("umount", share))

    @unittest.skipUnless(os.path.exists("/dev/fuse"), "no /dev/fuse on this machine")
    def test_on_a_disk_whose_flushes_stall(self):
        # Under a build's writes one fsync can wait seconds for the journal;
        # here every fsync waits until the test ends, and the page must not.
        home = self.display.new_home()
        share = Path(home["XDG_DATA_HOME"])
        backing = share.with_name("share-backing")
        backing.mkdir()
        fs = subprocess.Popen(["/usr/bin/python3", SLOW_FLUSH, backing, share], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

        def unmount():
            fs.stdin.close()
            subprocess.run(["umount", "-l", str(share)], capture_output=True)
            fs.wait(timeout=30)
            fs.stdout.close()
        self.addCleanup(unmount)
        wait_until(lambda: os.path.ismount(share) or fs.poll() is not None, 30, what="the FUSE mount")
        if fs.poll() is not None:
            self.fail(f"the FUSE file system ended: {fs.stdout.read()}")
        answer, out = self.run_page(home, "return document.querySelector('main textarea, main input') !== null")
        self.assertTrue(answer, "the page did not render its input")
        self.assertNotIn(NOTE, out)
        self.assertTrue(list(backing.glob("*/webview")), "the data folder was not on the mount")
