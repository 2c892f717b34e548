"""Look and feel in the real engine: what jsdom cannot compute.

Box sizes, computed and rendered colours, fonts and glyphs, white space in the
log, and the main input paths driven the way a user drives them.
"""

import math
import re
import unittest

from pathlib import Path

from harness import Geometry, SharedAppTestCase, run, wait_until, web_processes

STANDALONE_BUTTON = "header button:nth-of-type(1)"
ORCHESTRATOR_BUTTON = "header button:nth-of-type(2)"
LOG_PANEL = "section > div > div"
INITIAL_LOG = "데몬에 연결하면 스트림이 여기에 표시됩니다."
INITIAL_IDEA = "고객 목록 화면을 테마가 있는 완성본으로 구현"
BODY_FONTS = ["Pretendard", "Apple SD Gothic Neo", "sans-serif"]
ENTER = "\ue007"  # WebDriver's Enter key

# Theme colours as oklch (lightness 0..1, chroma, hue in degrees).
SLATE_950 = (0.129, 0.042, 264.695)
SLATE_900 = (0.208, 0.042, 265.755)
SLATE_800 = (0.279, 0.041, 260.031)
SKY_500 = (0.685, 0.169, 237.323)


def oklch_to_srgb(lightness, chroma, hue):
    """OKLCh to 8-bit sRGB (floats, clipped to the gamut)."""
    a = chroma * math.cos(math.radians(hue))
    b = chroma * math.sin(math.radians(hue))
    l_ = (lightness + 0.3963377774 * a + 0.2158037573 * b) ** 3
    m_ = (lightness - 0.1055613458 * a - 0.0638541728 * b) ** 3
    s_ = (lightness - 0.0894841775 * a - 1.2914855480 * b) ** 3
    linear = (4.0767416621 * l_ - 3.3077115913 * m_ + 0.2309699292 * s_,
              -1.2684380046 * l_ + 2.6097574011 * m_ - 0.3413193965 * s_,
              -0.0041960863 * l_ - 0.7034186147 * m_ + 1.7076147010 * s_)

    def encode(x):
        x = min(max(x, 0.0), 1.0)
        return 12.92 * x if x <= 0.0031308 else 1.055 * x ** (1 / 2.4) - 0.055
    return tuple(255 * encode(x) for x in linear)


def css_colour_to_srgb(value: str):
    """A computed colour as 8-bit sRGB: WebKit gives rgb()/rgba() for
    sRGB colours and keeps oklch() as oklch(L C H) with L in 0..1."""
    numbers = [float(n) for n in re.findall(r"-?[\d.]+", value)]
    if value.startswith("rgb"):
        return tuple(numbers[:3])
    if value.startswith("oklch"):
        lightness = numbers[0] / 100 if "%" in value.split()[0] else numbers[0]
        return oklch_to_srgb(lightness, numbers[1], numbers[2])
    raise AssertionError(f"unexpected colour syntax: {value!r}")


def font_list(value: str):
    return [name.strip().strip('"\'') for name in value.split(",")]


class LookTestCase(SharedAppTestCase):
    """One app for the class; every test starts from a fresh page load."""

    def setUp(self):
        self.session.refresh()
        wait_until(lambda: self.session.execute_sync(
            "return document.readyState === 'complete' && !!document.querySelector('main section')"),
            10, what="the UI to render")

    def js(self, script, *args):
        return self.session.execute_sync(script, *args)

    def show(self, mode):
        button = STANDALONE_BUTTON if mode == "standalone" else ORCHESTRATOR_BUTTON
        self.session.find(button).click()
        tag = "aside" if mode == "standalone" else "section > label"
        wait_until(lambda: self.js(f"return !!document.querySelector({tag!r})"), 5, what=f"{mode} view")

    def viewport(self):
        return self.js("return [innerWidth, innerHeight]")

    def resize_window(self, width, height):
        self.display.xdotool("windowsize", self.app.window, str(width), str(height))
        wait_until(lambda: (self.app.geometry().width, self.app.geometry().height) == (width, height),
                   5, what=f"a {width} x {height} window")

    def resize_viewport(self, width, height):
        """Sizes the window so that the page's viewport is width x height,
        whatever the window holds besides the web view."""
        window = self.app.geometry()
        inner_width, inner_height = self.viewport()
        self.resize_window(width + window.width - inner_width, height + window.height - inner_height)
        wait_until(lambda: self.viewport() == [width, height], 5, what=f"a {width} x {height} viewport")

    def view_screenshot(self, path):
        """The window as the X server shows it. (The engine's own screenshot
        never answers for a page that does not scroll.)"""
        return self.app.screenshot(path)

    def view_top(self):
        """Where the web view starts in the window: below the menu bar."""
        return self.app.geometry().height - self.viewport()[1]

    def view_pixels(self, rect):
        """The rendered pixels of a rectangle in page coordinates, as raw RGB."""
        left, top, width, height = (round(v) for v in rect)
        return self.display.pixels(self.app.window, crop=Geometry(left, top + self.view_top(), width, height))

    def pixel(self, png, x, y):
        """The rendered colour at (x, y) of the page in a window screenshot, as (r, g, b)."""
        y += self.view_top()
        out = run(["convert", png, "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"],
                  self.display.env).stdout
        match = re.search(r"#([0-9A-Fa-f]{6})", out)
        self.assertIsNotNone(match, out)
        return tuple(int(match.group(1)[i:i + 2], 16) for i in (0, 2, 4))

    def assertColour(self, actual, expected, what, tolerance=2.0):
        self.assertTrue(all(abs(a - e) <= tolerance for a, e in zip(actual, expected)),
                        f"{what}: {tuple(round(a, 1) for a in actual)} is not "
                        f"{tuple(round(e, 1) for e in expected)}")


class Layout(LookTestCase):

    def test_heights_and_column_widths_at_several_window_sizes(self):
        window = self.app.geometry()
        self.addCleanup(self.resize_window, window.width, window.height)
        for width, height in ((1100, 720), (900, 720), (1600, 900), (1000, 600)):
            self.resize_viewport(width, height)
            for mode in ("standalone", "orchestrator"):
                self.show(mode)
                with self.subTest(size=f"{width}x{height}", mode=mode):
                    box = self.js("""
                        const section = document.querySelector('main > section');
                        const widths = [...section.children].map(e => e.getBoundingClientRect().width);
                        return {
                          header: document.querySelector('header').getBoundingClientRect().height,
                          section: section.getBoundingClientRect().height,
                          excess: document.documentElement.scrollHeight - innerHeight,
                          widths,
                        };
                    """)
                    self.assertEqual(box["header"], 69)
                    # The view ends at the window's bottom: the page never scrolls.
                    self.assertEqual(box["section"], height - 69)
                    self.assertEqual(box["excess"], 0)
                    if mode == "standalone":
                        self.assertEqual(box["widths"], [width - 320, 320])
                    else:
                        self.assertEqual(box["widths"], [width / 2, width / 2])


class Styles(LookTestCase):

    # (mode, selector, font size, line height)
    TEXT = (
        ("standalone", "header p", "12px", "16px"),
        ("standalone", "header h1", "18px", "28px"),
        ("standalone", STANDALONE_BUTTON, "14px", "20px"),
        ("standalone", ORCHESTRATOR_BUTTON, "14px", "20px"),
        ("standalone", LOG_PANEL, "14px", "24px"),
        ("standalone", "form input", "16px", "24px"),
        ("standalone", "form button", "16px", "24px"),
        ("standalone", "aside", "14px", "20px"),
        ("standalone", "aside h2", "14px", "20px"),
        ("standalone", "aside p", "14px", "20px"),
        ("orchestrator", STANDALONE_BUTTON, "14px", "20px"),
        ("orchestrator", "section > label", "14px", "20px"),
        ("orchestrator", "section > div > label", "14px", "20px"),
        ("orchestrator", "section > label textarea", "14px", "20px"),
        ("orchestrator", "section > div > label textarea", "14px", "20px"),
        ("orchestrator", "section > div > div button:nth-of-type(1)", "14px", "20px"),
        ("orchestrator", "section > div > div button:nth-of-type(2)", "14px", "20px"),
        ("orchestrator", "section > div > div button:nth-of-type(3)", "14px", "20px"),
    )

    def computed(self, selector, *properties):
        return self.js("""
            const el = document.querySelector(arguments[0]);
            if (!el) return null;
            const style = getComputedStyle(el);
            return arguments[1].map(p => style.getPropertyValue(p));
        """, selector, list(properties))

    def test_text_sizes_fonts_and_textarea_resizing(self):
        for mode in ("standalone", "orchestrator"):
            self.show(mode)
            for case_mode, selector, size, line in self.TEXT:
                if case_mode != mode:
                    continue
                with self.subTest(mode=mode, element=selector):
                    values = self.computed(selector, "font-size", "line-height", "font-family")
                    self.assertIsNotNone(values, f"no element {selector!r}")
                    self.assertEqual(values[:2], [size, line])
                    self.assertEqual(font_list(values[2]), BODY_FONTS)
            if mode == "orchestrator":
                self.assertEqual(self.js(
                    "return [...document.querySelectorAll('textarea')].map(t => getComputedStyle(t).resize)"),
                    ["vertical", "vertical"])
        # The body rule wins over the root's theme stack.
        root = font_list(self.computed("html", "font-family")[0])
        self.assertEqual(root[0], "-apple-system")
        self.assertIn("Noto Sans", root)

    def test_colours_glyphs_and_screenshots_of_both_modes(self):
        body = self.computed("body", "background-color")[0]
        self.assertEqual(body, "rgb(15, 23, 42)")

        # (mode, selector, property, theme colour, rendered sample point)
        cases = (
            ("standalone", "main", "background-color", SLATE_950, "view"),
            ("standalone", LOG_PANEL, "background-color", SLATE_900, "inside"),
            ("standalone", STANDALONE_BUTTON, "background-color", SKY_500, "inside"),
            ("standalone", ORCHESTRATOR_BUTTON, "background-color", SLATE_800, "inside"),
            ("standalone", "form button", "background-color", SKY_500, "inside"),
            ("orchestrator", STANDALONE_BUTTON, "background-color", SLATE_800, "inside"),
            ("orchestrator", ORCHESTRATOR_BUTTON, "background-color", SKY_500, "inside"),
            ("orchestrator", "section textarea", "background-color", SLATE_950, "inside"),
        )
        for mode in ("standalone", "orchestrator"):
            self.show(mode)
            self.session.execute_sync("document.activeElement && document.activeElement.blur()")
            png = self.view_screenshot(self.artifact(f"look-{mode}.png"))
            for case_mode, selector, prop, theme, where in cases:
                if case_mode != mode:
                    continue
                with self.subTest(mode=mode, element=selector):
                    value, rect = self.js("""
                        const el = document.querySelector(arguments[0]);
                        const r = el.getBoundingClientRect();
                        return [getComputedStyle(el).getPropertyValue(arguments[1]),
                                [r.left, r.top, r.width, r.height]];
                    """, selector, prop)
                    expected = oklch_to_srgb(*theme)
                    self.assertColour(css_colour_to_srgb(value), expected, f"computed {value}", 0.5)
                    left, top, width, height = rect
                    # "inside": left padding at mid-height, clear of text and
                    # rounded corners; "view": the mode view's top left padding,
                    # where only the view's own background shows.
                    x, y = ((left + 4, top + height / 2) if where == "inside"
                            else (left + 2, self.js(
                                "return document.querySelector('main > section').getBoundingClientRect().top + 2")))
                    self.assertColour(self.pixel(png, int(x), int(y)), expected, "rendered")

        # Korean in a real face, in each weight the UI uses: an element drawn
        # with its Hangul replaced by an unassigned code point (the missing-
        # glyph box) must look different from the element itself.
        self.show("standalone")
        selectors = ["header h1", STANDALONE_BUTTON, "aside h2", "aside p"]
        self.js(r"""
            for (const [i, selector] of arguments[0].entries()) {
              const el = document.querySelector(selector);
              const twin = el.cloneNode(true);
              twin.textContent = el.textContent.replace(/[\uAC00-\uD7A3]/g, '\u0378');
              el.id = `glyph-${i}`;
              twin.id = `glyph-${i}-boxes`;
              el.after(twin);
            }
        """, selectors)
        rect = """
            const r = document.getElementById(arguments[0]).getBoundingClientRect();
            return [r.left, r.top, r.width, r.height];
        """
        for i, selector in enumerate(selectors):
            with self.subTest(glyphs=selector):
                real = self.view_pixels(self.js(rect, f"glyph-{i}"))
                boxes = self.view_pixels(self.js(rect, f"glyph-{i}-boxes"))
                self.assertTrue(real != boxes, "Hangul is drawn as missing-glyph boxes")


class Faces(LookTestCase):
    """The families the page names that this machine lacks (Pretendard, the
    theme's -apple-system ... stack) are aliases, in the web process's font
    configuration, of the faces their stacks fall back to: the engine stops
    at the first family, and draws what it drew before."""

    # (stack, sample, the face it falls back to here): the body's Hangul
    # and Latin in the UI's Korean face, after two missing families; the
    # root's theme stack, in Liberation Sans through Arial's metric alias,
    # after six missing ones.
    STACKS = (
        ("Pretendard, Apple SD Gothic Neo, sans-serif",
         "Standalone Agent 모드, Send to Cursor AI", '"Noto Sans CJK KR"'),
        ('-apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, "Helvetica Neue", "Noto Sans", '
         'Arial, sans-serif, "Apple Color Emoji", "Segoe UI Emoji", "Segoe UI Symbol", "Noto Color Emoji"',
         "Standalone Agent, Send to Cursor AI", "Arial"),
    )

    def widths(self, families, text):
        return self.js("""
            const [families, text] = arguments;
            return [400, 500, 600, 700].map(weight => families.map(family => {
              const span = document.createElement('span');
              span.textContent = text;
              span.style.fontFamily = family;
              span.style.fontWeight = weight;
              span.style.fontSize = '20px';
              document.querySelector('header').append(span);
              const width = span.getBoundingClientRect().width;
              span.remove();
              return width;
            }));
        """, families, text)

    def test_each_stack_draws_the_face_it_falls_back_to(self):
        # The page's own stacks, as its style sheet gives them.
        body, root = self.js("return [document.body, document.documentElement]"
                             ".map(el => getComputedStyle(el).fontFamily)")
        self.assertEqual(font_list(body), font_list(self.STACKS[0][0]))
        self.assertEqual(font_list(root), font_list(self.STACKS[1][0]))
        for stack, text, face in self.STACKS:
            for weight, (in_stack, in_face, other) in zip(
                    (400, 500, 600, 700), self.widths([stack, face, '"DejaVu Sans"'], text)):
                with self.subTest(stack=stack[:20], weight=weight):
                    self.assertAlmostEqual(in_stack, in_face, delta=0.01)
                    # A different face measures differently: the check can fail.
                    self.assertNotAlmostEqual(in_stack, other, delta=2)

    def test_the_web_process_reads_the_aliases_inside_its_sandbox(self):
        pids = web_processes(self.app)
        self.assertTrue(pids)
        for pid in pids:
            environ = dict(line.split("=", 1) for line in
                           Path(f"/proc/{pid}/environ").read_text().split("\0") if "=" in line)
            config = environ.get("FONTCONFIG_FILE")
            self.assertTrue(config, "no font configuration of the run's")
            # As the sandboxed process sees its files.
            inside = Path(f"/proc/{pid}/root") / config.lstrip("/")
            text = inside.read_text()
            aliases = re.search(r'<include ignore_missing="yes">([^<]+)</include>', text).group(1)
            rules = (Path(f"/proc/{pid}/root") / aliases.lstrip("/")).read_text()
            self.assertIn("<string>Pretendard</string>", rules)
            self.assertIn("<string>Noto Sans CJK KR</string>", rules)
            # Installed (Arial through its metric alias): never an alias.
            self.assertNotIn("<string>Arial</string>", rules)
        self.assertNotIn("Fontconfig error", self.app.stderr_text())


class Behaviour(LookTestCase):

    LOG_STATE = """
        const panel = document.querySelector(arguments[0]);
        // The boxes of the text alone, not of the elements around it.
        const rects = [];
        const walker = document.createTreeWalker(panel, NodeFilter.SHOW_TEXT);
        for (let node; (node = walker.nextNode());) {
          const range = document.createRange();
          range.selectNodeContents(node);
          rects.push(...[...range.getClientRects()].filter(r => r.width > 0));
        }
        const tops = [...new Set(rects.map(r => Math.round(r.top)))];
        const inner = panel.getBoundingClientRect();
        return {stored: panel.textContent, shown: panel.innerText, tops,
                right: Math.max(...rects.map(r => r.right)),
                contentRight: inner.right - 17,
                input: document.querySelector('form input').value};
    """

    def log(self):
        return self.js(self.LOG_STATE, LOG_PANEL)

    def test_entries_in_the_log_as_the_user_sees_them(self):
        # One entry typed on the X keyboard, one through WebDriver, with runs
        # of spaces that are stored but not shown.
        self.session.find("form input").click()
        self.display.type("first  entry")
        self.display.key("Return")
        wait_until(lambda: self.log()["stored"].endswith("first  entry"), 5, what="the typed entry")
        self.session.find("form input").send_keys("  둘째   항목 " + ENTER)
        wait_until(lambda: self.log()["input"] == "" and "둘째" in self.log()["stored"], 5,
                   what="the second entry")

        state = self.log()
        self.assertEqual(state["stored"], f"{INITIAL_LOG}\n나: first  entry\n나:   둘째   항목 ")
        # One entry a line; runs of spaces within a line still show as one.
        shown = f"{INITIAL_LOG}\n나: first entry\n나: 둘째 항목"
        # (innerText ends the last block with a line feed of its own)
        self.assertEqual(state["shown"].rstrip("\n"), shown)
        self.assertEqual(len(state["tops"]), 3, f"the log's lines are at {state['tops']}")
        self.assertEqual({b - a for a, b in zip(state["tops"], state["tops"][1:])}, {24})

        # A long entry wraps inside the panel on 24 px lines.
        self.session.find("form input").send_keys("긴 항목 " * 60 + ENTER)
        wait_until(lambda: self.log()["input"] == "", 5, what="the long entry")
        state = self.log()
        tops = state["tops"]
        self.assertGreater(len(tops), 2)
        self.assertEqual({b - a for a, b in zip(tops, tops[1:])}, {24})
        self.assertLessEqual(state["right"], state["contentRight"])

        # A mode switch keeps the log and drops a half-typed line.
        before = state["stored"]
        self.session.find("form input").send_keys("반쯤 쓴 줄")
        self.assertEqual(self.log()["input"], "반쯤 쓴 줄")
        self.show("orchestrator")
        self.show("standalone")
        state = self.log()
        self.assertEqual(state["stored"], before)
        self.assertEqual(state["input"], "")

    def test_a_long_unbroken_word_wraps_in_the_log_and_leaves_the_layout_alone(self):
        for word in ("a" * 3000, "https://example.com/" + "x/" * 800, "가" * 900):
            with self.subTest(word=word[:24]):
                self.setUp()
                self.js("""
                    const input = document.querySelector('form input');
                    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
                    set.call(input, arguments[0]);
                    input.dispatchEvent(new Event('input', {bubbles: true}));
                    input.form.requestSubmit();
                """, word)
                wait_until(lambda: word in self.log()["stored"], 5, what="the long word in the log")
                state = self.log()
                box = self.js("""
                    const rect = (s) => document.querySelector(s).getBoundingClientRect();
                    return {widths: [...document.querySelector('main > section').children].map(
                              e => e.getBoundingClientRect().width),
                            button: rect('form button').right, aside: rect('aside').right,
                            scroll: document.documentElement.scrollWidth, width: innerWidth};
                """)
                width = box["width"]
                self.assertEqual(box["widths"], [width - 320, 320])
                self.assertEqual([box["button"] <= width - 320, box["aside"], box["scroll"]],
                                 [True, width, width])
                self.assertGreater(len(state["tops"]), 2, "the word did not wrap")
                self.assertLessEqual(state["right"], state["contentRight"])

    def test_orchestrator_builds_the_prompt(self):
        self.show("orchestrator")
        areas = self.session.find_all("section textarea")
        self.assertEqual([a.property("value") for a in areas], [INITIAL_IDEA, ""])
        self.session.find("section > div > div button:nth-of-type(1)").click()
        prompt = wait_until(lambda: areas[1].property("value"), 5, what="the prompt")
        self.assertEqual(prompt, "\n".join((
            f"목표: {INITIAL_IDEA}",
            "대상 파일: 워크스페이스에서 찾는다.",
            "제약: 플랫폼 테마를 적용하고 글자가 잘리지 않게 한다.",
            "검증: 빌드와 화면 확인.")))
        self.assertEqual(areas[0].property("value"), INITIAL_IDEA)



class Edges(LookTestCase):
    """Past the first screen: a long log, narrow windows, the typeface."""

    # Entries through the form as React sees typing, each rendered before the next.
    ADD_ENTRIES = """
        const input = document.querySelector('form input');
        const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
        const settle = () => new Promise(resolve => setTimeout(resolve, 0));
        return (async () => {
          for (const text of arguments[0]) {
            set.call(input, text);
            input.dispatchEvent(new Event('input', {bubbles: true}));
            await settle();
            input.form.requestSubmit();
            await settle();
          }
        })();
    """

    LOG_GEOMETRY = """
        const panel = document.querySelector(arguments[0]);
        const rect = (e) => e.getBoundingClientRect();
        const input = rect(document.querySelector('form input'));
        const entries = [...panel.children].map(e => Math.round(e.getClientRects()[0].top));
        const last = rect(panel.lastElementChild), box = rect(panel);
        return {pageOverflow: [document.documentElement.scrollWidth - innerWidth,
                               document.documentElement.scrollHeight - innerHeight],
                inputOnScreen: input.top >= 0 && input.bottom <= innerHeight,
                scrolls: panel.scrollHeight > panel.clientHeight,
                atBottom: panel.scrollHeight - panel.scrollTop - panel.clientHeight < 1,
                lastShown: last.top >= box.top && last.bottom <= box.bottom,
                entries};
    """

    def setUp(self):
        super().setUp()
        window = self.app.geometry()
        self.addCleanup(self.resize_window, window.width, window.height)

    def minimum_width(self):
        """The narrowest the window gets (its menu bar decides)."""
        self.display.xdotool("windowsize", self.app.window, "1", "480")
        return wait_until(lambda: self.app.geometry().width < 1100 and self.app.geometry().width, 5,
                          what="the narrowest window")

    def test_a_long_log_scrolls_inside_its_panel_and_the_input_stays_on_screen(self):
        self.js(self.ADD_ENTRIES, [f"항목 {i}" for i in range(1, 60)])
        count = 60  # with the initial sentence
        for size, resize in (((1100, 720), self.resize_viewport), ((640, 480), self.resize_window)):
            resize(*size)
            # The end of the log stays in view as the window changes size.
            wait_until(lambda: self.js(self.LOG_GEOMETRY, LOG_PANEL)["atBottom"], 5,
                       what=f"the log's end in view at {size}")
            self.session.find("form input").send_keys(f"마지막 항목 {size[0]}" + ENTER)
            count += 1
            wait_until(lambda: self.js("return document.querySelector(arguments[0]).lastElementChild"
                                       ".textContent", LOG_PANEL) == f"나: 마지막 항목 {size[0]}",
                       5, what="the newest entry")
            with self.subTest(size=size):
                state = wait_until(lambda: (lambda g: g if g["atBottom"] else None)(
                    self.js(self.LOG_GEOMETRY, LOG_PANEL)), 5, what="the log scrolled to its end")
                self.assertEqual(state["pageOverflow"], [0, 0])
                self.assertTrue(state["inputOnScreen"])
                self.assertTrue(state["scrolls"])
                self.assertTrue(state["lastShown"])
                # Each entry starts a line of its own.
                tops = state["entries"]
                self.assertEqual(len(tops), count)
                self.assertTrue(all(a < b for a, b in zip(tops, tops[1:])), tops)
        self.app.screenshot(self.artifact("look-long-log-640x480.png"))

    # Every element keeps Korean words whole, and nothing overflows its box
    # or the window; the log, the text areas and the side panel may scroll.
    EDGE_STATE = r"""
        const main = document.querySelector('main');
        const elements = [main, ...main.querySelectorAll('*')];
        const name = (e) => e.tagName.toLowerCase() + (e.textContent ? ' ' + e.textContent.slice(0, 20) : '');
        const splitWords = [], overflowing = [], breaking = [];
        for (const e of elements) {
          const style = getComputedStyle(e);
          if (style.wordBreak !== 'keep-all') breaking.push(name(e));
          if (style.display === 'inline' || ['auto', 'scroll'].includes(style.overflowY)) continue;
          if (e.scrollWidth > e.clientWidth + 1 || e.scrollHeight > e.clientHeight + 1) overflowing.push(name(e));
        }
        const walker = document.createTreeWalker(main, NodeFilter.SHOW_TEXT);
        for (let node; (node = walker.nextNode());) {
          if (node.parentElement.closest('textarea')) continue;
          for (const match of node.data.matchAll(/\S*[\uAC00-\uD7A3]\S*/g)) {
            const range = document.createRange();
            range.setStart(node, match.index);
            range.setEnd(node, match.index + match[0].length);
            const tops = new Set([...range.getClientRects()].map(r => Math.round(r.top)));
            if (tops.size > 1) splitWords.push(match[0]);
          }
        }
        const input = document.querySelector('form input');
        let placeholderFits = null;
        if (input) {
          const style = getComputedStyle(input);
          const context = document.createElement('canvas').getContext('2d');
          context.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
          const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
          placeholderFits = context.measureText(input.placeholder).width <= room;
        }
        return {pageOverflow: [document.documentElement.scrollWidth - innerWidth,
                               document.documentElement.scrollHeight - innerHeight],
                breaking, overflowing, splitWords, placeholderFits};
    """

    def test_korean_words_stay_whole_and_nothing_is_clipped_in_narrow_windows(self):
        for width in (640, self.minimum_width()):
            self.resize_window(width, 480)
            for mode in ("standalone", "orchestrator"):
                self.show(mode)
                with self.subTest(width=width, mode=mode):
                    state = self.js(self.EDGE_STATE)
                    self.app.screenshot(self.artifact(f"look-{width}x480-{mode}.png"))
                    self.assertEqual(state["breaking"], [])
                    self.assertEqual(state["splitWords"], [])
                    self.assertEqual(state["overflowing"], [])
                    self.assertEqual(state["pageOverflow"], [0, 0])
                    # At 640 px the field is wide enough for its whole hint.
                    if mode == "standalone" and width == 640:
                        self.assertTrue(state["placeholderFits"])

    def test_latin_is_drawn_in_the_face_of_the_hangul(self):
        # Text in the UI's own face must measure as the system's Korean face
        # (Noto Sans CJK KR, from the build's dependencies) and not as the
        # Latin-only default (DejaVu Sans), which is wider.
        widths = self.js("""
            const text = 'Standalone Agent 모드, Send to Cursor AI';
            return [null, '"Noto Sans CJK KR"', '"DejaVu Sans"'].map(family => {
              const span = document.createElement('span');
              span.textContent = text;
              if (family) span.style.fontFamily = family;
              document.querySelector('header').append(span);
              const width = span.getBoundingClientRect().width;
              span.remove();
              return width;
            });
        """)
        ui, korean, latin_only = widths
        self.assertNotAlmostEqual(korean, latin_only, delta=2)
        self.assertAlmostEqual(ui, korean, delta=0.5)


if __name__ == "__main__":
    unittest.main()
