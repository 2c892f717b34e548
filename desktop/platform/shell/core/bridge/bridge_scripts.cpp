// Build-time tool: writes the header that carries the two bridge scripts as
// C string literals, with the limits the scripts enforce taken from the same
// constants the native side checks against.
//
//   bridge_scripts PAGE.js WORLD.js OUT.hpp
//
// The header is rewritten only when its text changes.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/call_text.hpp"

namespace {

constexpr std::string_view kPlaceholder = "__SHELL_BRIDGE__";

bool read(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

// A C string literal, one source line per script line.
std::string literal(std::string_view text) {
  std::string out = "\n    \"";
  for (unsigned char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n\"\n    \"";
        break;
      case '\t':
        out += "\\t";
        break;
      case '?':
        out += "\\?";
        break;  // no trigraphs
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\%03o", c);
          out += buf;
        } else {
          out += char(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: bridge_scripts PAGE.js WORLD.js OUT.hpp\n";
    return 2;
  }
  std::string page, world;
  if (!read(argv[1], page) || !read(argv[2], world)) {
    std::cerr << "bridge_scripts: cannot read the scripts\n";
    return 1;
  }
  const nlohmann::json bridge = {{"handler", shell::kBridgeHandler},
                                 {"maxCallChars", shell::kMaxCallChars}};
  const auto at = world.find(kPlaceholder);
  if (at == std::string::npos || world.find(kPlaceholder, at + 1) != std::string::npos ||
      page.find(kPlaceholder) != std::string::npos) {
    std::cerr << "bridge_scripts: world.js must name " << kPlaceholder << " exactly once\n";
    return 1;
  }
  world.replace(at, kPlaceholder.size(), bridge.dump());

  std::string header =
      "// Generated from page.js and world.js at build time; do not edit.\n"
      "#pragma once\n\n"
      "namespace shell {\n\n"
      "inline constexpr char kBridgePageScript[] =" +
      literal(page) +
      ";\n\n"
      "inline constexpr char kBridgeWorldScript[] =" +
      literal(world) +
      ";\n\n"
      "}  // namespace shell\n";

  std::string old;
  if (read(argv[3], old) && old == header) return 0;
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out << header;
  out.close();
  if (!out) {
    std::cerr << "bridge_scripts: cannot write " << argv[3] << "\n";
    return 1;
  }
  return 0;
}
