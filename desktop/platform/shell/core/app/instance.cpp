/*
 * Decides by the user id alone; the process id only makes the note more precise. For own_uid 1000,
 * a holder with uid 1000 is handed the launch, while uid 0 or an unknown uid gets a note.
 */
#include "app/instance.hpp"

namespace shell {

ClaimAnswer answer_claim(const ClaimHolder& holder, unsigned own_uid, std::string_view where) {
  if (holder.uid && *holder.uid == own_uid) return {true, {}};
  std::string who;
  if (holder.uid) {
    who = "a process of user " + std::to_string(*holder.uid);
    if (holder.pid) who += " (pid " + std::to_string(*holder.pid) + ")";
  } else if (holder.pid) {
    who = "process " + std::to_string(*holder.pid) + ", whose user cannot be told,";
  } else {
    who = "a process that cannot be told";
  }
  return {false, "note: the application's single-instance claim on " + std::string(where) +
                     " is held by " + who + " rather than by this user; starting on its own"};
}

}  // namespace shell
