// The host root and the Windows-shaped paths of the suite.
//
// Everything the suite reads or writes outside its program directory lives under the host
// root: FRESHLINE_ROOT, else /var/lib/freshline for root and $XDG_DATA_HOME/freshline
// (default ~/.local/share/freshline) for other users. Paths handed to the layer may use "\"
// or "/" and may start with a drive letter ("c:\windows" is <root>/drives/c/windows).
// File look-ups ignore case like the Windows file system: the exact name first, then each
// component matched ignoring ASCII case. All functions are thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The host root, without a trailing separator. Read from the environment on every call,
// so a test that sets FRESHLINE_ROOT gets its own root.
std::string HostRoot();

// Directories under the root (created on demand by EnsureHostLayout, not by these calls).
std::string WindowsDirectory();                // <root>/windows, no trailing separator
std::string SystemDirectory();                 // <root>/windows/system32
std::string TempPath();                        // <root>/temp/, with the trailing separator
std::string RegistryDirectory();               // <root>/registry
std::string RunDirectory();                    // <root>/run
std::string LogsDirectory();                   // <root>/logs
std::string TrustDirectory();                  // <root>/trust
std::string DriveDirectory(char driveLetter);  // <root>/drives/<lower-case letter>
// The firmware tables: <root>/dmi when it exists, else /sys/class/dmi/id.
std::string DmiDirectory();

// Creates the root and its standard directories (windows, system32, temp, registry, run,
// logs). Returns false when one cannot be created.
bool EnsureHostLayout();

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
