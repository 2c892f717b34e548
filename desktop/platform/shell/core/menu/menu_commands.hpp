#pragma once
// The menu commands that need no window: making menus and items, putting
// them together, reading and changing them. The page holds each object by
// the resource id that its create command answers.
#include <functional>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "menu/menu_objects.hpp"
#include "shell/app_handle.hpp"
#include "shell/command.hpp"
#include "shell/command.hpp"

namespace shell {

// Runs after every change to a menu object, so that a backend can show it.
using MenuChanged = std::function<void(const AppHandle& app)>;

// What the resource table is to hold for a new object; by default a
// MenuObjectResource.
using MenuWrap =
    std::function<std::shared_ptr<Resource>(const AppHandle& app, std::shared_ptr<MenuObject>)>;

void add_menu_object_commands(CommandRegistry& registry, MenuChanged changed,
                              MenuWrap wrap = nullptr);

// The menu object that the argument `key` names.
Result<std::shared_ptr<MenuObject>> menu_object_arg(const AppHandle& app,
                                                    const nlohmann::json& args,
                                                    std::string_view key);

}  // namespace shell
