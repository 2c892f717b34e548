#!/usr/bin/env python3
"""Runs the end-to-end tests (e2e/test_*.py) and ends with "N passed, N failed".

    python3 e2e/run_e2e.py                      every test module
    python3 e2e/run_e2e.py test_startup         one module
    python3 e2e/run_e2e.py test_startup.StartupPage.test_origin

Exit status 0 only when at least one test ran and none failed or erred.
"""

import signal
import sys
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import harness  # noqa: E402

# A test that hangs despite the harness's own timeouts fails instead of
# stalling the whole run.
TEST_TIMEOUT = 240


class TestTimedOut(Exception):
    pass


def _on_alarm(signum, frame):
    raise TestTimedOut(f"test still running after {TEST_TIMEOUT} s")


def _on_term(signum, frame):
    raise KeyboardInterrupt


class Result(unittest.TextTestResult):
    def startTest(self, test):
        self._started = time.monotonic()
        signal.alarm(TEST_TIMEOUT)
        super().startTest(test)

    def stopTest(self, test):
        signal.alarm(0)
        super().stopTest(test)

    def _line(self, word, test, extra=""):
        took = time.monotonic() - getattr(self, "_started", time.monotonic())
        self.stream.write(f"{word:<5} {test.id()}  ({took:.1f} s){extra}\n")
        self.stream.flush()

    # Per-test lines of our own; the base class's verbose output is off.
    passed = 0

    def addSuccess(self, test):
        unittest.TestResult.addSuccess(self, test)
        self.passed += 1
        self._line("ok", test)

    def addFailure(self, test, err):
        unittest.TestResult.addFailure(self, test, err)
        self._line("FAIL", test)

    def addError(self, test, err):
        unittest.TestResult.addError(self, test, err)
        self._line("ERROR", test if isinstance(test, unittest.TestCase) else _Named(str(test)))

    def addSkip(self, test, reason):
        unittest.TestResult.addSkip(self, test, reason)
        self._line("skip", test, f": {reason}")

    def addExpectedFailure(self, test, err):
        unittest.TestResult.addExpectedFailure(self, test, err)
        self._line("xfail", test)

    def addUnexpectedSuccess(self, test):
        unittest.TestResult.addUnexpectedSuccess(self, test)
        self._line("FAIL", test, ": unexpected success")

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        if err is not None:
            self._line("FAIL", subtest)


class _Named:
    def __init__(self, name):
        self.name = name

    def id(self):
        return self.name


def main(argv):
    sys.stdout.reconfigure(encoding="utf-8", errors="replace", line_buffering=True)
    signal.signal(signal.SIGALRM, _on_alarm)
    # SIGTERM (a CI timeout, Ctrl-C from a parent) still tears everything down.
    signal.signal(signal.SIGTERM, _on_term)

    loader = unittest.TestLoader()
    if argv:
        suite = loader.loadTestsFromNames(argv)
    else:
        suite = loader.discover(str(HERE), pattern="test_*.py", top_level_dir=str(HERE))

    runner = unittest.TextTestRunner(stream=sys.stdout, verbosity=0, resultclass=Result)
    started = time.monotonic()
    try:
        result = runner.run(suite)
    finally:
        harness.stop_all()

    # An error in a class or module fixture counts as one failure, so a
    # broken fixture never looks green.
    failed = len(result.failures) + len(result.errors) + len(result.unexpectedSuccesses)
    passed = result.passed
    print(f"e2e: {result.testsRun} tests in {time.monotonic() - started:.1f} s, {len(result.skipped)} skipped")
    print(f"{passed} passed, {failed} failed")
    return 0 if result.testsRun > 0 and failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
