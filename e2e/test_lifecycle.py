"""What the page keeps across ends of the app, and how the app lives through
the loss of its web content process."""

import os
import signal
import time
import unittest
from pathlib import Path

from harness import MirovaneTestCase, binary, wait_until, web_processes

# Losses of the page's process closer together than this count as in a row.
LOSSES_IN_A_ROW_WITHIN_S = 30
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
        # A termination signal asks for the same end as quit.
        ends = ["ctrl+w", "ctrl+q", "wm-close", "SIGTERM", "SIGINT", "SIGHUP"] * 4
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
                elif end.startswith("SIG"):
                    os.kill(both.app.pid, getattr(signal, end))
                else:
                    self.display.windowactivate(both.app.window)
                    self.display.key(end)
                self.assertEqual(both.app.wait_exit(), 0, both.app.stderr_text())
                both.stop()
        both = self.start_page(home)
        self.assertEqual(both.session.execute_sync(
            "return [localStorage.getItem('round'), localStorage.getItem('bulk').slice(50000)]"),
            [str(len(ends))] * 2)

    def test_a_hang_up_ignored_at_start_stays_ignored(self):
        # As under nohup: the signal was set aside before the app began.
        both = self.start_session(str(binary()), binary_path="/usr/bin/nohup")
        wait_until(lambda: both.session.execute_sync("return document.readyState") == "complete",
                   10, what="the page to load")
        os.kill(both.app.pid, signal.SIGHUP)
        # Answers that pass through the event loop after the signal: an end
        # it had started would have taken the window away.
        for _ in range(2):
            self.assertEqual(both.session.execute_sync("return 1 + 1"), 2)
        self.assertTrue(both.app.alive())
        os.kill(both.app.pid, signal.SIGTERM)
        self.assertEqual(both.app.wait_exit(), 0, both.app.stderr_text())


class PageProcessLoss(MirovaneTestCase):
    def kill_page_process(self, both, losses: int):
        """Kills the web process; waits until the app has dealt with the loss."""
        victims = web_processes(both.app)
        self.assertTrue(victims, "no web process found")
        reports = both.app.stderr_text().count(f"({losses} in a row)")
        for pid in victims:
            os.kill(pid, signal.SIGKILL)
        wait_until(lambda: both.app.stderr_text().count(f"({losses} in a row)") > reports, 20,
                   what=f"the app to notice loss {losses}")
        wait_until(lambda: set(web_processes(both.app)) - set(victims), 20, what="a new web process")

    def assert_ui_back(self, both):
        session = self.new_session(both)
        wait_until(lambda: session.execute_sync(
            "return [location.href, document.getElementById('root')?.childElementCount > 0]")
            == ["app://localhost/", True], 20, what="the UI loaded anew")
        session.delete()

    def new_session(self, both):
        session = both.driver.new_session(both.app.binary, both.app.args, 20)
        wait_until(lambda: session.execute_sync("return document.readyState") == "complete", 10,
                   what="the page to load")
        return session

    def test_the_page_comes_back_and_a_page_that_keeps_dying_is_explained(self):
        both = self.start_session()
        wait_until(lambda: both.session.execute_sync("return document.readyState") == "complete",
                   10, what="the page to load")
        both.session.execute_sync("window.__before_loss__ = true")
        # The driver would end its session with the page's process; it ends
        # it first, so that no stale one stands in the way of the next.
        both.session.delete()

        self.kill_page_process(both, 1)
        session = self.new_session(both)
        # A fresh load of the UI, which works again.
        self.assertEqual(session.execute_sync(
            "return [location.href, window.__before_loss__ === undefined,"
            " document.getElementById('root').childElementCount > 0]"),
            ["app://localhost/", True, True])
        session.delete()
        for losses in range(2, 5):
            self.kill_page_process(both, losses)
            if losses < 4:
                # The page is back before it is lost again.
                self.new_session(both).delete()
        stderr = both.app.stderr_text()
        self.assertEqual([f"({n} in a row); loading the page again" in stderr for n in range(1, 4)],
                         [True] * 3)
        self.assertIn("(4 in a row); giving up", stderr)
        session = self.new_session(both)
        self.assertEqual(session.execute_sync("return document.querySelector('h1').textContent"),
                         "The page stopped working")
        self.assertIn("crashed, 4 times in a row", session.execute_sync("return document.body.innerText"))
        self.assertTrue(both.app.alive())

        # The user can ask for the page again.
        session.find("#again").click()

        def ui_again():
            return session.execute_unless_replaced(
                "return location.href === 'app://localhost/' && document.readyState === 'complete'"
                " && document.getElementById('root').childElementCount > 0", replaced=False)
        wait_until(ui_again, 20, what="the UI again")
        session.delete()
        both.app.close()
        self.assertEqual(both.app.wait_exit(), 0)

    def test_a_page_gone_to_about_blank_is_recovered(self):
        # Any page can go there; the explanation is known by what the app
        # showed, never by its address.
        both = self.start_session()
        wait_until(lambda: both.session.execute_sync("return document.readyState") == "complete",
                   10, what="the page to load")
        both.session.execute_sync("setTimeout(() => { location.href = 'about:blank'; }, 0)")
        wait_until(lambda: both.session.execute_unless_replaced("return location.href", replaced=None)
                   == "about:blank", 10, what="the page to go to about:blank")
        both.session.delete()
        self.kill_page_process(both, 1)
        self.assertIn("(1 in a row); loading the page again", both.app.stderr_text())
        self.assert_ui_back(both)
        self.assertTrue(both.app.alive())
        both.app.close()
        self.assertEqual(both.app.wait_exit(), 0)

    def start_explaining(self):
        """An app whose page was lost often enough in a row that it shows
        its explanation."""
        both = self.start_session()
        wait_until(lambda: both.session.execute_sync("return document.readyState") == "complete",
                   10, what="the page to load")
        both.session.delete()
        for losses in range(1, 5):
            if losses > 1:
                self.new_session(both).delete()
            self.kill_page_process(both, losses)
        session = self.new_session(both)
        self.assertEqual(session.execute_sync("return document.querySelector('h1').textContent"),
                         "The page stopped working")
        session.delete()
        return both

    def test_the_explanation_lost_long_after_it_appeared_brings_the_ui_back(self):
        both = self.start_explaining()
        # Past the time within which losses count as in a row.
        time.sleep(LOSSES_IN_A_ROW_WITHIN_S + 5)
        self.kill_page_process(both, 1)
        self.assertEqual(both.app.stderr_text().count("(1 in a row); loading the page again"), 2)
        self.assert_ui_back(both)
        both.app.close()
        self.assertEqual(both.app.wait_exit(), 0)

    def test_an_explanation_lost_in_turn_loads_nothing_more(self):
        # As when no web process can start at all: explaining again would go
        # round for ever, a new process each time.
        both = self.start_explaining()
        victims = web_processes(both.app)
        for pid in victims:
            os.kill(pid, signal.SIGKILL)
        wait_until(lambda: "(5 in a row); the page that explains was lost too" in both.app.stderr_text(),
                   20, what="the app to notice the explanation's loss")
        wait_until(lambda: not web_processes(both.app), 20, what="the lost web process to go")
        self.assertTrue(both.app.alive())
        self.assertNotIn("(6 in a row)", both.app.stderr_text())
        both.app.close()
        self.assertEqual(both.app.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
