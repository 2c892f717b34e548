"""The standard menu bar and the page's menus, driven through real keys.

Shortcuts go through X to the app, so they take the path a user's keys
take: the window's accelerators first, the web view after. Field values
and page events are read back through WebDriver.
"""

import json
import unittest

from harness import AppSession, Geometry, MirovaneTestCase, run, wait_until

INPUT = 'input[placeholder="IDE 없이 조사하거나 파일을 수정할 작업"]'
TEXT = "hello menu"
# Left to right. F10 opens the first, Right moves on and wraps around; an
# opened menu has nothing selected until Down selects its first item.
TITLES = ["Mirovane", "File", "Edit", "View", "Window", "Help"]

# Page script: a menu call whose answer (or error text) comes back as a
# value, and a collector of the "menu" events the page is sent.
CALL = """
  const [name, args] = arguments;
  return window.__shell__.invoke(name, args).then((value) => ({ok: true, value}),
                                                   (error) => ({ok: false, error: String(error)}));
"""
COLLECT = """
  window.__menu_events__ = [];
  window.addEventListener('shell-event', (e) => {
    if (e.detail.event === 'menu') window.__menu_events__.push(e.detail.payload);
  });
  return window.__shell__.invoke('event.listen', {event: 'menu'});
"""
# Page script: a log of the keys that go down and come up in the page.
WATCH_KEYS = """
  window.__keys__ = [];
  for (const type of ['keydown', 'keyup'])
    window.addEventListener(type, (e) => window.__keys__.push(type + ':' + e.key.toLowerCase()), true);
"""


class MenuTestCase(MirovaneTestCase):
    def start(self) -> AppSession:
        both = self.start_session()
        wait_until(lambda: both.session.execute_sync("return document.readyState") == "complete",
                   10, what="the page to load")
        both.session.execute_sync(WATCH_KEYS)
        self.display.windowactivate(both.app.window)
        self.app = both.app
        return both

    def call(self, both: AppSession, name: str, args: dict):
        reply = both.session.execute_sync(CALL, name, args)
        self.assertTrue(reply["ok"], f"{name}({json.dumps(args)}): {reply.get('error')}")
        return reply["value"]

    def popups(self, app) -> int:
        """How many windows of the app are on screen (its open menus add theirs)."""
        out = self.display.xdotool("search", "--onlyvisible", "--pid", str(app.pid), "", check=False)
        return len(out.split())

    def open_menu_heights(self, app, baseline_ids) -> list[int]:
        """Heights of the app's windows on screen that were not there before."""
        out = self.display.xdotool("search", "--onlyvisible", "--pid", str(app.pid), "", check=False)
        heights = []
        for wid in set(out.split()) - set(baseline_ids):
            geometry = self.display.xdotool("getwindowgeometry", wid, check=False)
            for line in geometry.splitlines():
                if "Geometry:" in line:
                    heights.append(int(line.split("x")[-1]))
        return heights

    def keys(self, *keys):
        """Presses each key once the app has handled the one before, and
        returns once it has handled the last."""
        for key in keys:
            self.display.key(key)
            self.app.round_trip()

    def press_in_page(self, both: AppSession, key: str) -> list[str]:
        """Presses key (a combination such as "ctrl+x") and returns what the
        page saw of it once each of its keys has come up there: the app and
        the page have acted on the press by then."""
        start = both.session.execute_sync("return window.__keys__.length")
        count = len(key.split("+"))

        def all_up():
            seen = both.session.execute_sync("return window.__keys__.slice(arguments[0])", start)
            return seen if sum(k.startswith("keyup:") for k in seen) >= count else None
        self.display.key(key)
        return wait_until(all_up, 10, what=f"the keys of {key} to come up in the page")

    def shortcut(self, both: AppSession, key: str) -> bool:
        """Presses key; True when the menu bar took it, so that the page saw
        it come up but never go down."""
        return f"keydown:{key.split('+')[-1].lower()}" not in self.press_in_page(both, key)


class StandardMenuBar(MenuTestCase):
    def test_edit_shortcuts_act_on_the_focused_field(self):
        both = self.start()
        field = both.session.wait_for(INPUT)
        field.click()
        self.display.windowactivate(both.app.window)
        self.display.type(TEXT)
        value = lambda: field.property("value")
        wait_until(lambda: value() == TEXT, 5, what="the typed text")

        self.press_in_page(both, "ctrl+a")
        self.assertEqual((field.property("selectionStart"), field.property("selectionEnd")),
                         (0, len(TEXT)), "Select All")
        # Each step once: a shortcut that the page also acted on would undo
        # or paste twice.
        for key, want in [("ctrl+x", ""), ("ctrl+v", TEXT), ("ctrl+z", ""), ("ctrl+z", TEXT),
                          ("ctrl+shift+z", ""), ("ctrl+shift+z", TEXT),
                          ("ctrl+a", TEXT), ("ctrl+c", TEXT), ("End", TEXT), ("ctrl+v", TEXT + TEXT)]:
            with self.subTest(key=key):
                self.press_in_page(both, key)
                self.assertEqual(value(), want)

    def test_quit_and_close_window_end_the_app_with_status_0(self):
        for key in ("ctrl+q", "ctrl+w"):
            with self.subTest(key=key):
                app = self.start().app  # with its page loaded, so that the window is in use
                self.display.key(key)
                self.assertEqual(app.wait_exit(), 0, app.stderr_text())

    def test_the_bar_has_six_menus_and_help_opens_nothing(self):
        both = self.start()
        app = both.app
        path = app.screenshot(self.artifact("menu-bar.png"))
        self.assertGreater(path.stat().st_size, 0)
        # The bar sits above the page, which keeps its own size.
        self.assertEqual(both.session.execute_sync("return [innerWidth, innerHeight]"), [1100, 720])
        self.assertGreater(app.geometry().height, 720)
        baseline = self.popups(app)

        self.keys("F10")
        opened = [self.popups(app) > baseline]
        for _ in TITLES[1:]:
            self.keys("Right")
            opened.append(self.popups(app) > baseline)
        app.screenshot(self.artifact("menu-help.png"))
        self.assertEqual(dict(zip(TITLES, opened)), {t: t != "Help" for t in TITLES})
        # Past Help the walk wraps to the first menu again.
        self.keys("Right")
        self.assertGreater(self.popups(app), baseline)
        self.keys("Left")
        self.keys("Return")  # choosing Help itself does nothing
        self.keys("Escape")
        self.assertEqual(self.popups(app), baseline)
        self.assertTrue(app.alive())
        self.assertEqual(both.session.execute_sync("return document.title"), "Mirovane")

    def test_about_shows_name_and_version(self):
        both = self.start()
        app = both.app
        self.keys("F10", "Down", "Return")  # the first item of the application menu
        dialogs = self.display.search("^About Mirovane$", pid=app.pid, timeout=10)
        self.assertEqual(len(dialogs), 1)
        dialog = dialogs[0]
        shot = self.artifact("menu-about.png")
        wait_until(lambda: self.display.image_spread(self.display.screenshot(shot, window=dialog)) > 0, 10,
                   what="the About dialog to be painted")
        transient = run(["xprop", "-id", dialog, "WM_TRANSIENT_FOR"], self.display.env).stdout
        self.assertIn(hex(int(app.window)), transient)

        # A second choice brings the same dialog forward. A second dialog
        # would exist by the time the app has handled the keys, though the
        # window manager may not have shown it yet.
        self.display.windowactivate(app.window)
        self.keys("F10", "Down", "Return")
        self.assertEqual(self.display.search("^About Mirovane$", pid=app.pid, visible=False), dialogs)
        self.keys("Escape")
        wait_until(lambda: not self.display.search("^About Mirovane$", pid=app.pid), 5,
                   what="the About dialog to close")
        self.assertTrue(app.alive())

    def test_hide_hides_the_window_and_the_hot_key_brings_it_back(self):
        both = self.start()
        app = both.app
        self.keys("ctrl+h")
        wait_until(lambda: not app.is_viewable(), 5, what="the window to hide")
        self.keys("alt+space")
        wait_until(app.is_viewable, 5, what="the window to come back")
        self.assertEqual(both.session.execute_sync("return document.readyState"), "complete")

    def test_view_and_window_items_change_the_window(self):
        both = self.start()
        app = both.app
        for key, state in [("F11", "_NET_WM_STATE_FULLSCREEN"), ("super+ctrl+f", "_NET_WM_STATE_FULLSCREEN")]:
            with self.subTest(key=key):
                self.keys(key)
                wait_until(lambda: state in app.wm_state(), 5, what="full screen")
                self.keys(key)
                wait_until(lambda: state not in app.wm_state(), 5, what="full screen to end")
        with self.subTest(item="Zoom"):
            # Window › Zoom: F10, four to the right, the second item.
            self.keys("F10", "Right", "Right", "Right", "Right", "Down", "Down", "Return")
            wait_until(lambda: "_NET_WM_STATE_MAXIMIZED_VERT" in app.wm_state(), 5, what="zoom")
        with self.subTest(item="Minimize"):
            self.keys("ctrl+m")
            wait_until(lambda: "_NET_WM_STATE_HIDDEN" in app.wm_state(), 5, what="minimised")


class PageMenus(MenuTestCase):
    def make_bar(self, both):
        """A bar of one submenu "Tools" with one item "Run" (Ctrl+R)."""
        run_item = self.call(both, "menu.create_item",
                             {"text": "&Run", "id": "run", "accelerator": "Command+R"})
        tools = self.call(both, "menu.create_submenu", {"text": "&Tools", "items": [run_item]})
        bar = self.call(both, "menu.create_menu", {"items": [tools]})
        return bar, tools, run_item

    def events(self, both):
        return both.session.execute_sync("return window.__menu_events__")

    def bar_picture(self, app) -> bytes:
        """The window's menu bar, above the 720 pixels of the web view."""
        window = app.geometry()
        return self.display.pixels(app.window, Geometry(0, 0, window.width, window.height - 720))

    def test_items_made_by_the_page_read_back(self):
        both = self.start()
        item = self.call(both, "menu.create_item", {"text": "Hello &World", "id": "hello"})
        self.assertEqual(self.call(both, "menu.text", {"rid": item}), "Hello &World")
        self.call(both, "menu.set_text", {"rid": item, "text": "Bye"})
        self.assertEqual(self.call(both, "menu.text", {"rid": item}), "Bye")
        refused = both.session.execute_sync(CALL, "menu.text", {"rid": 987654})
        self.assertEqual(refused, {"ok": False, "error": "no resource with id 987654"})

    def test_the_page_menu_replaces_the_bar_and_reports_choices(self):
        both = self.start()
        both.session.execute_sync(COLLECT)
        bar, tools, run_item = self.make_bar(both)
        standard = self.bar_picture(both.app)
        self.call(both, "menu.set_app_menu", {"rid": bar})
        wait_until(lambda: self.bar_picture(both.app) != standard, 10, what="the page's bar on screen")
        both.app.screenshot(self.artifact("menu-page-bar.png"))

        self.assertTrue(self.shortcut(both, "ctrl+r"), "the bar did not take its item's shortcut")
        self.assertEqual(self.events(both), [{"id": "run"}])

        # The standard menu is gone with its shortcuts: Ctrl+Q no longer
        # quits (the app would not answer the round trip after the key).
        self.keys("ctrl+q")
        self.assertTrue(both.app.alive())

        # A change to a shown item reaches the bar once the event loop is
        # idle; a press before that still counts for the item, once.
        # Disabled, its shortcut is dead: the press goes on to the page.
        self.call(both, "menu.set_enabled", {"rid": run_item, "enabled": False})
        early = 0

        def let_through():
            nonlocal early
            if self.shortcut(both, "ctrl+r"):
                early += 1
                return False
            return True
        wait_until(let_through, 10, what="the disabled item to let its shortcut through")
        self.assertEqual(self.events(both), [{"id": "run"}] * (1 + early))
        self.call(both, "menu.set_enabled", {"rid": run_item, "enabled": True})
        wait_until(lambda: self.shortcut(both, "ctrl+r"), 10, what="the enabled item to take its shortcut")
        self.assertEqual(self.events(both), [{"id": "run"}] * (2 + early))

        # Only a menu of submenus can be a bar.
        loose = self.call(both, "menu.create_menu", {"items": [self.call(
            both, "menu.create_item", {"text": "loose"})]})
        refused = both.session.execute_sync(CALL, "menu.set_app_menu", {"rid": loose})
        self.assertFalse(refused["ok"])
        self.assertIn("only submenus", refused["error"])

    def test_the_window_list_submenu_lists_the_open_window_once(self):
        both = self.start()
        app = both.app
        item = self.call(both, "menu.create_item", {"text": "Arrange"})
        windows = self.call(both, "menu.create_submenu", {"text": "&Windows", "items": [item]})
        bar = self.call(both, "menu.create_menu", {"items": [windows]})
        self.call(both, "menu.set_app_menu", {"rid": bar})  # shown before it answers
        baseline = self.display.xdotool("search", "--onlyvisible", "--pid", str(app.pid), "").split()

        def opened_height():
            self.display.windowactivate(app.window)
            self.keys("F10")
            heights = self.open_menu_heights(app, baseline)
            self.keys("Escape", "Escape")
            self.assertTrue(heights, "no menu opened")
            return max(heights)

        plain = opened_height()
        self.call(both, "menu.set_window_list_menu", {"rid": windows})  # shown before it answers
        listed = opened_height()
        # A separator and an entry for the main window below "Arrange"; made
        # afresh on each opening, never added twice.
        self.assertGreater(listed, plain)
        self.assertEqual(opened_height(), listed)
        refused = both.session.execute_sync(CALL, "menu.set_window_list_menu", {"rid": item})
        self.assertEqual(refused["error"], f"resource {item} is a menu item, not a submenu")

    def test_rebuilding_a_bar_with_shortcuts_reports_no_toolkit_errors(self):
        # Each change below rebuilds the bar: the old items, whose labels show
        # shortcuts, go while the new ones are made.
        both = self.start()
        both.session.execute_sync(COLLECT)
        bar, tools, run_item = self.make_bar(both)
        steps = [
            ("menu.set_app_menu", {"rid": bar}),
            ("menu.set_text", {"rid": run_item, "text": "&Run again"}),
            ("menu.set_enabled", {"rid": run_item, "enabled": False}),
            ("menu.set_enabled", {"rid": run_item, "enabled": True}),
            ("menu.set_accelerator", {"rid": run_item, "accelerator": "Command+Shift+R"}),
            ("menu.set_app_menu", {"rid": bar}),
        ]
        for name, args in steps:
            self.call(both, name, args)
        for _ in range(3):
            other = self.call(both, "menu.create_menu", {"items": [self.call(
                both, "menu.create_submenu", {"text": "&Other", "items": [self.call(
                    both, "menu.create_item", {"text": "&Go", "id": "go", "accelerator": "Command+G"})]})]})
            self.call(both, "menu.set_app_menu", {"rid": other})
            self.call(both, "menu.set_app_menu", {"rid": bar})
        # The rebuilt bar, shown before the last call answered, still works:
        # the latest shortcut reaches the page.
        self.keys("ctrl+shift+r")
        wait_until(lambda: self.events(both), 5, what="the menu event")
        self.assertEqual(self.events(both), [{"id": "run"}])
        # Nor does the bar's end with its window.
        both.app.close()
        self.assertEqual(both.app.wait_exit(), 0)
        stderr = both.app.stderr_text()
        self.assertNotIn("CRITICAL", stderr)
        self.assertNotIn("GLib-GObject-WARNING", stderr)

    def test_a_popup_shows_the_menu_and_reports_the_choice(self):
        both = self.start()
        both.session.execute_sync(COLLECT)
        flag = self.call(both, "menu.create_check_item", {"text": "&Flag", "id": "flag"})
        menu = self.call(both, "menu.create_menu", {"items": [flag]})
        baseline = self.popups(both.app)
        self.call(both, "menu.popup", {"rid": menu, "x": 200, "y": 150})
        wait_until(lambda: self.popups(both.app) > baseline, 5, what="the pop-up menu")
        # The pop-up is a window of its own: the screen shows it, the main window's picture does not.
        self.display.screenshot(self.artifact("menu-popup.png"))
        self.keys("Down", "Return")
        wait_until(lambda: self.events(both), 5, what="the menu event")
        self.assertEqual(self.events(both), [{"id": "flag", "checked": True}])
        self.assertTrue(self.call(both, "menu.is_checked", {"rid": flag}))
        wait_until(lambda: self.popups(both.app) == baseline, 5, what="the pop-up to close")


if __name__ == "__main__":
    unittest.main()
