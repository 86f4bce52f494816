// The logged-on user's session: finding the user's desktop shell, holding a token borrowed
// from it, and starting a program as that user from a program that may run with other
// credentials (a service running as root).
//
// The user's session is the one the platform finds (platform/process/user_token.h): logind's
// active graphical session, else the first "explorer.exe" of this host root in process-list
// order, whichever user it belongs to. Thread: any; a CUserToken belongs to one thread at a
// time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/process/process.h"
#include "platform/process/user_token.h"

namespace machver {

// 1 when a user is logged on (`token`, when not null, receives the session's token, or nothing
// when the token cannot be read); 0 when nobody is; -1 when the process list cannot be read or
// holds fewer than two processes.
int FindUserToken(std::optional<platform::UserToken>* token);

// Holds one token of the logged-on user (none at the start).
class CUserToken {
 public:
  // Replaces the held token by the desktop shell's; true when a token is held afterwards.
  bool Acquire();
  // Empties the holder.
  void Release() { m_token.reset(); }
  bool IsHeld() const { return m_token.has_value(); }

  // Starts `commandLine` (its program quoted by the caller when the path holds blanks) as the
  // held token's user, in a process group of its own, with the user's environment and
  // directory. 0 when the process was created (`information` then holds its handles, which
  // the caller closes); -1 when no token is held or the creation failed.
  int LaunchAsUser(const std::string& commandLine, platform::PROCESS_INFORMATION* information);

 private:
  std::optional<platform::UserToken> m_token;
};

}  // namespace machver
