"""A data folder that cannot take writes (a full disk, a read-only mount):
the run keeps its web data in memory, says so in one line, and what is
stored there is left exactly as it was, for a later run with room."""

import hashlib
import os
import signal
import subprocess
from pathlib import Path

from harness import HarnessError, MirovaneTestCase, wait_until

NOTE = "this run's web data will not be kept"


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
