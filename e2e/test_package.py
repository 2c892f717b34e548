"""The Debian package as a user meets it: what it holds, what the
distribution's checkers say of it, and a clean root where it is installed,
launched from its desktop entry, ended and removed again.

The package is build/release/mirovane_0.1.0_amd64.deb (test.sh makes it
with `cmake --build --preset release --target package`); MIROVANE_DEB names
another one."""

import configparser
import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import ROOT, MirovaneTestCase, run, wait_until

DEB = Path(os.environ.get("MIROVANE_DEB") or ROOT / "build" / "release" / "mirovane_0.1.0_amd64.deb")
APP_ID = "app.mirovane.mirovane"
WAIT = 20

FILES = {
    "usr/bin/mirovane",
    f"usr/share/applications/{APP_ID}.desktop",
    f"usr/share/metainfo/{APP_ID}.metainfo.xml",
    f"usr/share/icons/hicolor/32x32/apps/{APP_ID}.png",
    f"usr/share/icons/hicolor/128x128/apps/{APP_ID}.png",
    f"usr/share/icons/hicolor/256x256/apps/{APP_ID}.png",
    f"usr/share/dbus-1/services/{APP_ID}.service",
    "usr/share/man/man1/mirovane.1.gz",
    "usr/share/doc/mirovane/copyright",
    "usr/share/doc/mirovane/changelog.gz",
}


def package() -> Path:
    if not DEB.is_file():
        raise AssertionError(f"no package at {DEB}: build it with "
                             "`cmake --build --preset release --target package` (or set MIROVANE_DEB)")
    return DEB


def command(*argv, check=True) -> subprocess.CompletedProcess:
    done = subprocess.run([str(a) for a in argv], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=300)
    if check and done.returncode != 0:
        raise AssertionError(f"{argv} exited {done.returncode}:\n{done.stdout}{done.stderr}")
    return done


class PackageContents(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.tmp = Path(tempfile.mkdtemp(prefix="mirovane-deb-"))
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)
        command("dpkg-deb", "-x", package(), cls.tmp)

    def field(self, name) -> str:
        return command("dpkg-deb", "-f", package(), name).stdout.strip()

    def test_holds_the_program_and_its_desktop_files_owned_by_root(self):
        listing = command("dpkg-deb", "-c", package()).stdout.splitlines()
        files, owners = set(), set()
        for line in listing:
            perms, owner, *_, path = line.split(None, 5)
            path = path.removeprefix("./")
            owners.add(owner)
            if not perms.startswith("d"):
                files.add(path)
                self.assertEqual(perms, "-rwxr-xr-x" if path.startswith("usr/bin/") else "-rw-r--r--", path)
        self.assertEqual(files, FILES)
        self.assertEqual(owners, {"root/root"})

        for field, want in [("Package", "mirovane"), ("Version", "0.1.0"), ("Architecture", "amd64")]:
            self.assertEqual(self.field(field), want)
        # Computed from the executable's libraries, plus the Korean font.
        depends = {re.sub(r"\s*\(.*\)", "", d).strip() for d in self.field("Depends").split(",")}
        for needed in ("fonts-noto-cjk", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libbrotli1", "libx11-6", "libc6"):
            self.assertIn(needed, depends)

    def test_icons_have_the_sizes_of_their_folders(self):
        for size in (32, 128, 256):
            with self.subTest(size=size):
                out = command("identify", "-format", "%w %h",
                              self.tmp / f"usr/share/icons/hicolor/{size}x{size}/apps/{APP_ID}.png").stdout
                self.assertEqual(out, f"{size} {size}")

    def test_the_desktop_entry_names_the_window_and_the_toggle(self):
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(self.tmp / f"usr/share/applications/{APP_ID}.desktop", encoding="utf-8")
        main = entry["Desktop Entry"]
        self.assertEqual(main["Exec"], "mirovane")
        self.assertEqual(main["Icon"], APP_ID)
        self.assertEqual(main["StartupWMClass"], "Mirovane")
        self.assertEqual(main["StartupNotify"], "true")
        self.assertTrue(main["Comment"] and main["Comment[ko]"])
        self.assertEqual(entry["Desktop Action toggle"]["Exec"], f"gapplication action {APP_ID} toggle")
        # What D-Bus starts for the action when the app is not running.
        service = (self.tmp / f"usr/share/dbus-1/services/{APP_ID}.service").read_text()
        self.assertEqual(service, f"[D-BUS Service]\nName={APP_ID}\nExec=/usr/bin/mirovane\n")

    def test_the_distributions_checkers_accept_it(self):
        desktop = command("desktop-file-validate", self.tmp / f"usr/share/applications/{APP_ID}.desktop",
                          check=False)
        self.assertEqual((desktop.returncode, desktop.stdout + desktop.stderr), (0, ""))

        metainfo = command("appstreamcli", "validate", "--no-net", "--pedantic",
                           self.tmp / f"usr/share/metainfo/{APP_ID}.metainfo.xml", check=False)
        self.assertEqual(metainfo.returncode, 0, metainfo.stdout + metainfo.stderr)
        self.assertNotRegex(metainfo.stdout, r"(?m)^[EW]:", metainfo.stdout)

        lintian = command("lintian", "--pedantic", package(), check=False)
        tags = [line for line in lintian.stdout.splitlines() if re.match(r"^[EWIPX]: ", line)]
        self.assertEqual(tags, [], lintian.stdout + lintian.stderr)

        manual = command("man", "--warnings", "-l", "-Tutf8", self.tmp / "usr/share/man/man1/mirovane.1.gz",
                         check=False)
        self.assertEqual(manual.returncode, 0, manual.stderr)
        self.assertEqual(manual.stderr, "")
        self.assertIn("gapplication action app.mirovane.mirovane toggle", re.sub(".\b", "", manual.stdout))


def launch(argv, env):
    """Runs a launcher whose child keeps running: the child must not hold
    the pipes that the launcher's end is waited for on."""
    with tempfile.TemporaryFile("w+") as err:
        proc = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err,
                              timeout=WAIT)
        err.seek(0)
        if proc.returncode != 0:
            raise AssertionError(f"{argv} exited {proc.returncode}: {err.read()}")


def processes_running(executable: Path) -> list[int]:
    found = []
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                if Path(os.readlink(entry / "exe")) == executable:
                    found.append(int(entry.name))
            except OSError:
                pass
    return found


class InstalledPackage(MirovaneTestCase):
    """Installed into a root of its own (the distribution's libraries stay
    those of this machine), as the desktop sees it through XDG_DATA_DIRS."""

    def setUp(self):
        super().setUp()
        self.root = Path(tempfile.mkdtemp(prefix="root-", dir=self.display.tmp))
        admin = self.root / "var/lib/dpkg"
        for sub in ("info", "updates", "triggers"):
            (admin / sub).mkdir(parents=True)
        (admin / "status").touch()
        (admin / "available").touch()
        self.env = {**self.display.env,
                    "PATH": f"{self.root}/usr/bin:{os.environ['PATH']}",
                    "XDG_DATA_DIRS": f"{self.root}/usr/share:/usr/share"}
        self.binary = self.root / "usr/bin/mirovane"
        self.addCleanup(self.end_all)

    def end_all(self):
        for pid in processes_running(self.binary):
            try:
                os.kill(pid, 9)
            except OSError:
                pass

    def dpkg(self, *args):
        # The libraries it depends on are this machine's, not the root's.
        return command("dpkg", f"--root={self.root}", "--force-depends", *args)

    def installed_files(self) -> set[str]:
        return {str(p.relative_to(self.root)) for p in self.root.rglob("*")
                if not p.is_dir() and not str(p.relative_to(self.root)).startswith("var/lib/dpkg")}

    def window_of(self, pid) -> str:
        return self.display.search("^Mirovane$", pid=pid, timeout=WAIT)[0]

    def test_install_launch_from_the_desktop_entry_end_and_remove(self):
        self.dpkg("-i", package())
        self.assertEqual(self.installed_files(), FILES)

        # As the desktop's launcher starts it: by the entry's id.
        launch(["gtk-launch", APP_ID], self.env)
        pids = wait_until(lambda: processes_running(self.binary), WAIT, what="the installed program to run")
        self.assertEqual(len(pids), 1, pids)
        pid = pids[0]
        window = self.window_of(pid)
        wait_until(lambda: self.display.active_window() == window, WAIT, what="the window to take focus")

        # The page painted: not one flat colour.
        def painted():
            out = run(["import", "-window", window, "-colorspace", "gray", "-format", "%[fx:standard_deviation]",
                       "info:"], env=self.env, check=False).stdout
            return out and float(out) > 0.05
        wait_until(painted, WAIT, interval=0.2, what="the UI on screen")
        self.display.screenshot(self.artifact("installed-app.png"), window=window)

        # The class that the entry's StartupWMClass names, and every icon size.
        props = run(["xprop", "-len", "10000000", "-id", window, "WM_CLASS", "_NET_WM_ICON"], env=self.env).stdout
        self.assertIn('WM_CLASS(STRING) = "mirovane", "Mirovane"', props)
        sizes = [(int(w), int(h)) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", props)]
        self.assertEqual(sorted(sizes), [(32, 32), (128, 128), (256, 256)])

        # The entry's toggle action hides the window; a second launch from
        # the entry brings it back and starts nothing new.
        entry = configparser.ConfigParser(interpolation=None)
        entry.read(self.root / f"usr/share/applications/{APP_ID}.desktop", encoding="utf-8")
        launch(entry["Desktop Action toggle"]["Exec"].split(), self.env)
        wait_until(lambda: "IsUnMapped" in run(["xwininfo", "-id", window], env=self.env).stdout, WAIT,
                   what="the window to be hidden by the entry's action")
        launch(["gtk-launch", APP_ID], self.env)
        wait_until(lambda: self.display.active_window() == window, WAIT, what="the window back with the focus")
        wait_until(lambda: processes_running(self.binary) == [pid], WAIT, what="the second launch to end")

        run(["wmctrl", "-i", "-c", window], env=self.env)
        wait_until(lambda: not processes_running(self.binary), WAIT, what="the program to end")

        self.dpkg("--purge", "mirovane")
        self.assertEqual(self.installed_files(), set())
        left = [str(p.relative_to(self.root)) for p in self.root.rglob("*")
                if p.is_dir() and not str(p.relative_to(self.root)).startswith("var")]
        self.assertEqual(left, [], "folders the package made are gone too")
        self.assertEqual(processes_running(self.binary), [])


if __name__ == "__main__":
    unittest.main()
