// The host root and the Windows-shaped paths of the suite.
//
// Everything the suite reads or writes outside its program directory lives under the host
// root: FRESHLINE_ROOT, else the installed machine root /var/lib/freshline when it exists
// (every account of the machine shares it), else, where nothing is installed, the per-user
// development root $XDG_DATA_HOME/freshline (default ~/.local/share/freshline). Paths handed
// to the layer may use "\" or "/" and may start with a drive letter ("c:\windows" is
// <root>/drives/c/windows). File look-ups ignore case like the Windows file system: the
// exact name first, then each component matched ignoring ASCII case. All functions are
// thread-safe.
//
// Machine state and account state. The root's standard directories (windows, registry, run,
// temp, logs, trust, drives/c, users) are the machine's: laid out by the superuser or an
// administrator they belong to root and the administrators group (identity.h) with mode
// 02775, so root and the administrators change them, everyone else reads them, and what is
// made inside takes the administrators group. No directory is writable by everyone. What
// belongs to one account lives in its account directory <root>/users/<uid>, owned by that
// account alone (mode 0755): its run-time objects (message sockets, automation sockets,
// window listing and named mutexes under run/, so other accounts find them, and the
// descriptors and peer credentials of each facility decide who gets in), and, for an account
// that may not write the machine's temp/ and logs/, its own temp/ and logs/. An account
// cannot make its directory in the machine's users/ unless it is an administrator, so the
// superuser makes one for every login account whenever it lays out the root (the
// installation, the machine's services, the tests' fixtures).
//
// Drive mapping. The drive directory <root>/drives/<letter> may be a symbolic link that the
// installation makes, pointing the drive wherever it says. That is how the fixed program
// directory c:\QUORVEL\AZU\freshapp and the directory the programs are installed in are
// one place: an installation that puts its programs in <dir>/QUORVEL/AZU/freshapp links
// drives/c to <dir>, so c:\ paths and ProgramDirectory() name the same files (the latter
// by the resolved path). Only the superuser and the administrators may change drives/.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The installed machine root, shared by every account of the machine.
inline constexpr const char* kMachineRoot = "/var/lib/freshline";

// The host root, without a trailing separator. Read from the environment on every call,
// so a test that sets FRESHLINE_ROOT gets its own root.
std::string HostRoot();

// Directories under the root (created on demand by EnsureHostLayout, not by these calls).
std::string WindowsDirectory();  // <root>/windows, no trailing separator
std::string SystemDirectory();   // <root>/windows/system32
// <root>/temp/ with the trailing separator, or <account directory>/temp/ for an account that
// may not write the machine's.
std::string TempPath();
std::string RegistryDirectory();  // <root>/registry
// Where the calling account's user hive lives: <root>/registry, or the account's own
// registry directory when the account may not write the machine's.
std::string UserRegistryDirectory();
std::string RunDirectory();                    // <root>/run
std::string LogsDirectory();                   // <root>/logs, or the account's, like TempPath
std::string TrustDirectory();                  // <root>/trust
std::string DriveDirectory(char driveLetter);  // <root>/drives/<lower-case letter>
// The firmware tables: <root>/dmi when it exists, else /sys/class/dmi/id.
std::string DmiDirectory();

// Creates the root and its standard directories (windows, system32, temp, registry, run,
// logs, trust, drives/c, users), with the machine's ownership and modes when the caller is
// the superuser or an administrator, and the caller's account directory; the superuser also
// makes the account directory of every login account. Returns false when one cannot be
// created.
bool EnsureHostLayout();

// Creates a directory of the machine's state and its missing parents: when the caller is the
// superuser or an administrator, each one it makes gets the machine's ownership and mode
// (the installation's program directory, for instance). True when it exists afterwards.
bool EnsureMachineDirectory(const std::string& path);

// <root>/users/<uid>: the directory of one account's own state under `root`.
std::string AccountDirectory(const std::string& root, uint32_t uid);
// Makes the account directory of `uid` (owned by it, mode 0755) when missing: the superuser
// for any account, others for their own when they may write users/. True when it exists
// afterwards and is the account's own (AccountOwnsDirectory).
bool EnsureAccountDirectory(const std::string& root, uint32_t uid);
// True when `path` is a directory (not a link) owned by `uid` that nobody else may write.
bool AccountOwnsDirectory(const std::string& path, uint32_t uid);
// The accounts with a directory of their own under `root`, in ascending order.
std::vector<uint32_t> AccountsWithDirectories(const std::string& root);
// <account directory of the calling process's effective user>/run/<facility>, created (with
// the account directory when the caller may make it) on demand; empty when it cannot be.
std::string OwnRunDirectory(const std::string& root, std::string_view facility);

// Creates a directory and its parents; true when it exists afterwards.
bool EnsureDirectory(const std::string& path);

// True for "\" and "/".
constexpr bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// Position of the last "\" or "/", or std::string_view::npos.
size_t FindLastSeparator(std::string_view path);

// True when the text ends with "\" or "/".
bool HasTrailingSeparator(std::string_view path);

// Turns a path as the suite spells it into a host path: separators become "/", a leading
// drive "X:" becomes the drive directory under the root. Relative paths stay relative.
std::string ToHostPath(std::string_view path);

// ToHostPath, then finds the existing file or directory whose name matches ignoring case.
// Components that do not exist keep the case given, so the result is also the path at which
// to create a new file.
std::string ResolvePath(std::string_view path);

// True when ResolvePath names an existing file or directory.
bool PathExists(std::string_view path);

// The running executable's full path and its directory (no trailing separator).
std::string ProgramPath();
std::string ProgramDirectory();

// ASCII case-insensitive comparison, the way the suite compares names and keys.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
int CompareIgnoreCase(std::string_view a, std::string_view b);
std::string ToLowerAscii(std::string_view text);
std::string ToUpperAscii(std::string_view text);

}  // namespace platform
