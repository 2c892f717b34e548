// The development build's console lines and help page.
#include <string>

#include <gtest/gtest.h>

#include "dev/dev_console.hpp"

namespace {

// Control characters from a page are written out as \x and two hex digits, so an escape sequence
// that would clear the terminal appears as plain text. Tabs stay as they are, and a line break is
// followed by seven spaces, the width of '[page] ', so that a second line cannot look like a new
// entry. An empty source is left out together with its space.
TEST(DevConsole, PageTextIsShownNeverObeyed) {
  struct Case {
    const char* what;
    std::string level, text, source, line;
  };
  const Case cases[] = {
      {"plain", "log", "hello", "app://localhost/app.js:3:5",
       "[page] log app://localhost/app.js:3:5: hello\n"},
      {"no source", "error", "uncaught x", "", "[page] error: uncaught x\n"},
      {"an escape sequence", "warn", "\x1b[2Jgone", "", "[page] warn: \\x1b[2Jgone\n"},
      {"a line break indents", "log", "a\nb", "", "[page] log: a\n       b\n"},
      {"tab kept, DEL and CR shown", "log", "a\tb\x7f\r", "", "[page] log: a\tb\\x7f\\x0d\n"},
      {"a NUL", "log", std::string("a\0b", 3), "", "[page] log: a\\x00b\n"},
      {"in the level and the source too", "log\x1b", "t", "s\x07",
       "[page] log\\x1b s\\x07: t\n"},
      {"UTF-8 as it is", "info", "안녕", "", "[page] info: 안녕\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::console_line(c.level, c.text, c.source), c.line) << c.what;
  }
}

// The address is put into HTML, so its special characters must arrive as entities, and the %URL%
// mark must be gone.
TEST(DevConsole, TheHelpPageNamesTheServerAsText) {
  const std::string page = shell::dev_help_page("http://localhost:1420/");
  EXPECT_NE(page.find("<code>http://localhost:1420/</code>"), std::string::npos);
  EXPECT_EQ(page.find("%URL%"), std::string::npos);
  const std::string odd = shell::dev_help_page("http://h/<script>&\"");
  EXPECT_NE(odd.find("http://h/&lt;script&gt;&amp;&quot;"), std::string::npos);
  EXPECT_EQ(odd.find("<script>"), std::string::npos);
}

TEST(DevConsole, TheScriptPostsToTheHandler) {
  const std::string script = shell::dev_console_script();
  // The script has to post to the same handler name that the C++ side uses, or its messages would
  // reach no one.
  EXPECT_NE(script.find(std::string("messageHandlers.") + shell::kConsoleHandler),
            std::string::npos);
  EXPECT_EQ(script.find("SHELL_TEXT"), std::string::npos);
}

}  // namespace
