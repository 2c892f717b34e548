/*
 * Makes text fit for where it lands: what a page logs is escaped for the terminal, and the
 * server's address is markup-escaped for the help page.
 */
#include "dev/dev_console.hpp"

#include <cstdio>

#include "embedded_texts.hpp"
#include "shell/text.hpp"

namespace shell {

namespace {

std::string printable(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (unsigned char c : line) {
    if (c == '\n') {
      // Seven spaces, the width of "[page] ", so continuation lines align under the first.
      out += "\n       ";
    } else if (c == 0x7f || (c < 0x20 && c != '\t')) {
      // An escape byte becomes the four characters \x1b, which with the terminator take five
      // bytes.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
  return out;
}


}  // namespace

const char* dev_console_script() { return kDevConsoleScript; }

std::string console_line(std::string_view level, std::string_view text, std::string_view source) {
  std::string line = "[page] " + printable(level);
  if (!source.empty()) line += " " + printable(source);
  return line + ": " + printable(text) + "\n";
}

std::string dev_help_page(std::string_view dev_url) {
  std::string page = kDevHelpPage;
  constexpr std::string_view kAddress = "%URL%";
  if (const auto at = page.find(kAddress); at != std::string::npos) {
    page.replace(at, kAddress.size(), markup_escape(dev_url));
  }
  return page;
}

}  // namespace shell
