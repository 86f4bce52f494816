// A helper program of the registry's multi-process tests, run against the host root in
// FRESHLINE_ROOT. Commands (keys under HKEY_LOCAL_MACHINE):
//   write TAG COUNT ACKFILE KEY...  writes COUNT REG_SZ values "TAG-i" = "TAG:i", value i
//                                   into KEY number i % (number of keys); after each write
//                                   the registry acknowledged, appends "i\n" to ACKFILE
//                                   ("-" for none)
//   as-user LOGIN COMMAND...        runs the command as that user (started as root)
//   read KEY VALUE                  opens KEY for reading and reads VALUE
//   set KEY VALUE DATA              opens KEY for setting values and writes VALUE = DATA
//   create KEY                      creates KEY
// The exit code is the registry's result code of the first call that failed, else 0.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace {

using platform::HKEY;
using platform::RegistryKey;

int Write(const std::vector<std::string>& args) {
  if (args.size() < 4) return 100;
  const std::string& tag = args[0];
  const long count = std::strtol(args[1].c_str(), nullptr, 10);
  const int ack = args[2] == "-" ? -1 : ::open(args[2].c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  std::vector<RegistryKey> keys(args.size() - 3);
  for (size_t k = 0; k < keys.size(); ++k) {
    const int32_t created = keys[k].Create(platform::HKEY_LOCAL_MACHINE, args[3 + k]);
    if (created != platform::ERROR_SUCCESS) return created;
  }
  for (long i = 0; i < count; ++i) {
    const std::string name = tag + "-" + std::to_string(i);
    const int32_t written =
        keys[static_cast<size_t>(i) % keys.size()].SetString(name, tag + ":" + std::to_string(i));
    if (written != platform::ERROR_SUCCESS) return written;
    const std::string line = std::to_string(i) + "\n";
    if (ack >= 0 && ::write(ack, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      return 101;
    }
  }
  return 0;
}

int AsUser(const std::vector<std::string>& args, int (*run)(const std::vector<std::string>&)) {
  if (args.empty()) return 100;
  const passwd* user = ::getpwnam(args[0].c_str());
  if (!user || ::setgroups(0, nullptr) != 0 || ::setgid(user->pw_gid) != 0 ||
      ::setuid(user->pw_uid) != 0) {
    return 102;
  }
  return run(std::vector<std::string>(args.begin() + 1, args.end()));
}

int Run(const std::vector<std::string>& command) {
  if (command.empty()) return 100;
  const std::string& verb = command[0];
  const std::vector<std::string> args(command.begin() + 1, command.end());
  RegistryKey key;
  if (verb == "write") return Write(args);
  if (verb == "as-user") return AsUser(args, Run);
  if (verb == "read" && args.size() == 2) {
    const int32_t opened = key.Open(platform::HKEY_LOCAL_MACHINE, args[0], platform::KEY_READ);
    std::string text;
    return opened != platform::ERROR_SUCCESS ? opened : key.QueryString(args[1], &text);
  }
  if (verb == "set" && args.size() == 3) {
    const int32_t opened = key.Open(platform::HKEY_LOCAL_MACHINE, args[0], platform::KEY_SET_VALUE);
    return opened != platform::ERROR_SUCCESS ? opened : key.SetString(args[1], args[2]);
  }
  if (verb == "create" && args.size() == 1) {
    return key.Create(platform::HKEY_LOCAL_MACHINE, args[0]);
  }
  return 100;
}

}  // namespace

int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
