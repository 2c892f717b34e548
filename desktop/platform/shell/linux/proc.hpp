#pragma once
// What the kernel's process tables (/proc) tell of processes: who runs
// them, which are whose children, which sockets they hold.
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace shell::on_linux {

// Whether the run of process `pid` still runs (this process's does).
bool run_alive(long pid);
// Whether this system keeps a process table to read.
bool has_process_table();
// The user a process runs as: the owner of its folder in /proc.
std::optional<unsigned> user_of(long pid);
// The name of the program a process runs, without its folder.
std::string program_name(pid_t pid);
// The command line of `pid`, its arguments separated by zero bytes.
std::string command_line(pid_t pid);
// Every process's children, by parent.
std::map<pid_t, std::vector<pid_t>> children_table();
// The children of this process's threads that still run (or are not yet
// reaped).
std::vector<pid_t> own_children();
// The inodes of the sockets `pid` holds.
std::vector<std::string> socket_inodes(pid_t pid);
// Bound socket paths by inode, as this network namespace lists them.
std::map<std::string, std::string> socket_paths();
// The folder that holds the running executable.
std::optional<std::string> executable_folder();

}  // namespace shell::on_linux
