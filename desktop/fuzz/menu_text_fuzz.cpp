// Accelerators, access-key marks, and the menu item arguments a page sends.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/resources.hpp"
#include "fuzz_check.hpp"
#include "menu/menu_objects.hpp"
#include "menu/menu_text.hpp"
#include "shell/menu.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto acc = shell::parse_accelerator(text)) {
    // The key is in its canonical form, which is its own canonical form.
    auto key = shell::canonical_key(acc->key);
    FUZZ_CHECK(key && *key == acc->key);
    const auto chord = shell::pc_chord(*acc);
    FUZZ_CHECK(chord.key == acc->key);
  }

  const std::string stripped = shell::strip_access_keys(text);
  FUZZ_CHECK(stripped.size() <= text.size());
  const std::string underscored = shell::underscore_mnemonic(text);
  // At most one mnemonic mark survives: a "_" not doubled.
  std::size_t marks = 0;
  for (std::size_t i = 0; i < underscored.size(); ++i) {
    if (underscored[i] != '_') continue;
    if (i + 1 < underscored.size() && underscored[i + 1] == '_') {
      ++i;
      continue;
    }
    ++marks;
  }
  FUZZ_CHECK(marks <= 1);

  // The same bytes as the arguments of menu.new and its kin.
  auto args = nlohmann::json::parse(text, nullptr, false);
  if (!args.is_discarded()) {
    shell::ResourceTable table;
    auto registry = std::make_shared<shell::MenuRegistry>();
    using Type = shell::MenuObject::Type;
    for (Type type :
         {Type::Menu, Type::Submenu, Type::Item, Type::Check, Type::Icon, Type::Separator}) {
      if (auto spec = shell::menu_spec(type, args, table)) {
        (void)registry->make(std::move(*spec));
      }
    }
    (void)shell::accelerator_arg(args);
  }
  return 0;
}
