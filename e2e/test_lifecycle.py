"""What the page keeps across ends of the app, and how the app lives through
the loss of its web content process."""

import os
import signal
import time
import unittest

from harness import MirovaneTestCase, descendants, wait_until

# Written as a page would just before its user quits.
WRITE_SHORTLY_BEFORE_END_S = 0.3


class StoredDataOutlivesTheEnd(MirovaneTestCase):
    def start_page(self, home):
        both = self.start_session(env=home)
        wait_until(lambda: both.session.execute_sync("return document.readyState") == "complete",
                   10, what="the page to load")
        return both

    def test_a_write_just_before_each_kind_of_end_is_there_at_the_next_start(self):
        home = self.display.new_home()
        ends = ["ctrl+w", "ctrl+q", "wm-close"] * 4
        for round_, end in enumerate(ends, start=1):
            with self.subTest(round=round_, end=end):
                both = self.start_page(home)
                before = both.session.execute_sync("return localStorage.getItem('round')")
                self.assertEqual(before, None if round_ == 1 else str(round_ - 1))
                both.session.execute_sync(
                    "localStorage.setItem('round', arguments[0]);"
                    "localStorage.setItem('bulk', 'x'.repeat(50000) + arguments[0]);", str(round_))
                time.sleep(WRITE_SHORTLY_BEFORE_END_S)
                if end == "wm-close":
                    both.app.close()
                else:
                    self.display.windowactivate(both.app.window)
                    self.display.key(end)
                self.assertEqual(both.app.wait_exit(), 0, both.app.stderr_text())
                both.stop()
        both = self.start_page(home)
        self.assertEqual(both.session.execute_sync(
            "return [localStorage.getItem('round'), localStorage.getItem('bulk').slice(50000)]"),
            [str(len(ends))] * 2)


if __name__ == "__main__":
    unittest.main()
