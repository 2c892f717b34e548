"""What a screen reader gets: the real app's accessible tree read over
AT-SPI (the accessibility bus of the test's own session), names, roles and
states as an assistive technology sees them."""

import os
import json
import unittest
from pathlib import Path

from harness import MirovaneTestCase, run, wait_until

# Debian's python3-pyatspi is for its own interpreter, whatever comes first on PATH.
TREE = Path(__file__).resolve().parent / "a11y" / "atspi_tree.py"


class ScreenReader(MirovaneTestCase):

    def setUp(self):
        # The harness turns the toolkit's accessibility bridge off for every other test.
        env = {"NO_AT_BRIDGE": None}
        # The accessibility bridge keeps memory for the life of the process
        # (lsan.supp names its libraries); they have no frame pointers, so
        # only the full unwinder puts them in a leak's stack.
        if os.environ.get("ASAN_OPTIONS"):
            env["ASAN_OPTIONS"] = os.environ["ASAN_OPTIONS"] + ":fast_unwind_on_malloc=0"
        both = self.start_session(env=env)
        self.app, self.session = both.app, both.session

    def tree(self):
        result = run(["/usr/bin/python3", TREE, str(self.app.pid)], self.display.env, timeout=60)
        if result.returncode == 2:
            return None
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout)

    def page(self, ready):
        """The nodes of the page, once `ready(nodes)` holds for them."""
        def nodes():
            tree = self.tree() or []
            document = [n for n in tree if n["role"] == "document web"]
            if not document:
                return None
            page = tree[tree.index(document[0]):]
            return page if ready(page) else None
        return wait_until(nodes, 30, interval=0.5, what="the page's accessible tree")

    @staticmethod
    def named(nodes, role, name=None):
        return [n for n in nodes if n["role"] == role and (name is None or n["name"] == name)]

    def mode_buttons(self, nodes):
        group = self.named(nodes, "panel", "모드")
        self.assertEqual(len(group), 1, "no group named 모드")
        self.assertEqual(group[0]["attributes"].get("xml-roles"), "group")
        start = nodes.index(group[0])
        buttons = [n for n in nodes[start + 1:] if n["depth"] == group[0]["depth"] + 1
                   and n["role"] == "toggle button"]
        return [(b["name"], "pressed" in b["states"]) for b in buttons]

    def test_names_roles_and_states_in_both_modes(self):
        nodes = self.page(lambda page: self.named(page, "log"))
        self.assertEqual(self.mode_buttons(nodes),
                         [("Standalone Agent 모드", True), ("IDE Orchestrator 모드", False)])
        # The field is named by its label, not only hinted at by its placeholder.
        self.assertEqual(len(self.named(nodes, "entry", "에이전트에게 보낼 작업")), 1)
        log = self.named(nodes, "log", "대화 기록")
        self.assertEqual(len(log), 1)
        self.assertEqual(log[0]["attributes"].get("live"), "polite")
        side = [n for n in self.named(nodes, "landmark", "도구와 MCP")
                if n["attributes"].get("xml-roles") == "complementary"]
        self.assertEqual(len(side), 1, "the side panel is no complementary landmark")

        self.session.find("header button:nth-of-type(2)").click()
        nodes = self.page(lambda page: self.named(page, "toggle button", "IDE Orchestrator 모드")
                          and "pressed" in self.named(page, "toggle button", "IDE Orchestrator 모드")[0]
                          ["states"])
        self.assertEqual(self.mode_buttons(nodes),
                         [("Standalone Agent 모드", False), ("IDE Orchestrator 모드", True)])
        # Each text area is named by its caption alone, not by the text it holds.
        areas = [n["name"] for n in nodes if n["role"] == "entry" and "multi line" in n["states"]]
        self.assertEqual(areas, ["요구사항", "구조화된 프롬프트"])


if __name__ == "__main__":
    unittest.main()
