#pragma once
// The permission table that page script runs under.
#include "shell/acl.hpp"

namespace mirovane::config {

// The main-window grant: every command that the shell's groups allow by
// default, except the hot-key group, for local content in the window
// labelled "main". Nothing denied; application commands unchecked.
shell::PermissionTable permission_table();

}  // namespace mirovane::config
