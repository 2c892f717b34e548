#pragma once
// One application per user session: whose claim a launch may hand over
// to. A platform finds out who holds the claim; the core decides.
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// Who holds the application's single-instance claim, as far as the
// system tells: its process, and the user that process runs as.
struct ClaimHolder {
  std::optional<long> pid;
  std::optional<unsigned> uid;
};

struct ClaimAnswer {
  // Hand this launch over to the holder; otherwise run on its own.
  bool hand_over = false;
  // Why not, in one line for standard error; empty when handing over.
  std::string note;
};

// A launch hands over only to a holder known to run as this user: a
// claim of another user's, or of a process the system cannot name, may
// be anybody's, and handing over to it would end this launch with
// nothing shown. `where` names the claim ("the session bus", ...).
ClaimAnswer answer_claim(const ClaimHolder& holder, unsigned own_uid, std::string_view where);

}  // namespace shell
