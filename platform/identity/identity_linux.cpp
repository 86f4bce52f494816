/*
 * Builds Identity values on Linux from the user and group databases and from the process's
 * credentials. UserRecord supplies the login and the groups recorded for the user. ProcessGroups
 * supplies the groups the running process holds; callers may also pass their own list.
 * MakeIdentity marks uid 0 as system, and marks as administrator anyone who is system or holds any
 * existing one of sudo, wheel and admin. Nothing is cached, so each call reads the databases
 * again.
 */
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <vector>

#include "platform/identity/identity.h"

namespace platform {
namespace {

constexpr std::array<const char*, 3> kAdministratorGroups = {"sudo", "wheel", "admin"};

bool GroupIdOf(const char* name, gid_t* gid) {
  // A group entry that does not fit these 16384 bytes makes getgrnam_r fail, and the group is then
  // treated as absent.
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  if (::getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return false;
  }
  *gid = found->gr_gid;
  return true;
}

// Any of the three groups that exists counts, not only the first. The template takes both gid_t
// lists and the uint32_t lists callers pass.
template <typename GroupId>
bool ContainsAdministratorGroup(const std::vector<GroupId>& groups) {
  for (const char* name : kAdministratorGroups) {
    gid_t gid = 0;
    if (!GroupIdOf(name, &gid)) continue;
    for (gid_t member : groups) {
      if (member == gid) return true;
    }
  }
  return false;
}

std::vector<gid_t> ProcessGroups() {
  // getgroups(0, nullptr) returns the count. The extra slot leaves room for a group added between
  // the two calls. If the first call fails (-1), std::max turns it into 0 and one slot remains.
  std::vector<gid_t> groups(static_cast<size_t>(std::max(0, ::getgroups(0, nullptr))) + 1);
  const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
  // A failing second call (-1) leaves an empty list instead of resizing to a negative count.
  groups.resize(count > 0 ? static_cast<size_t>(count) : 0);
  // The effective gid is appended because the supplementary list need not contain it.
  groups.push_back(::getegid());
  return groups;
}

// The login name and the groups of a user from the user database; false when it is unknown.
bool UserRecord(uint32_t uid, std::string* login, std::vector<gid_t>* groups) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return false;
  }
  *login = found->pw_name;
  // getgrouplist returns -1 when 64 slots are too few and sets count to the number needed, so the
  // retry uses exactly that size.
  int count = 64;
  groups->assign(static_cast<size_t>(count), 0);
  if (::getgrouplist(found->pw_name, found->pw_gid, groups->data(), &count) < 0) {
    groups->assign(static_cast<size_t>(count), 0);
    ::getgrouplist(found->pw_name, found->pw_gid, groups->data(), &count);
  }
  groups->resize(static_cast<size_t>(std::max(count, 0)));
  return true;
}

template <typename GroupId>
Identity MakeIdentity(uint32_t uid, const std::string& login, const std::vector<GroupId>& groups) {
  Identity identity;
  identity.uid = uid;
  // A user without a database entry, or with an empty name, is named by number, e.g. uid 4123456
  // becomes "4123456".
  identity.login = login.empty() ? std::to_string(uid) : login;
  identity.isSystem = uid == 0;
  identity.isAdministrator = identity.isSystem || ContainsAdministratorGroup(groups);
  return identity;
}

}  // namespace

Identity CurrentIdentity() {
  const uint32_t uid = ::geteuid();
  std::string login;
  std::vector<gid_t> unusedGroups;
  // The database groups are discarded: the groups the process holds now decide, and these may
  // differ from the database.
  UserRecord(uid, &login, &unusedGroups);
  return MakeIdentity(uid, login, ProcessGroups());
}

Identity IdentityOfUser(uint32_t uid) {
  std::string login;
  std::vector<gid_t> groups;
  UserRecord(uid, &login, &groups);
  return MakeIdentity(uid, login, groups);
}

Identity IdentityWithGroups(uint32_t uid, const std::vector<uint32_t>& groups) {
  std::string login;
  std::vector<gid_t> unusedGroups;
  // Only the login comes from the database; the groups passed in alone decide administration.
  UserRecord(uid, &login, &unusedGroups);
  return MakeIdentity(uid, login, groups);
}

std::optional<uint32_t> AdministratorsGroupId() {
  // The search order sets the answer: sudo first, then wheel, then admin.
  for (const char* name : kAdministratorGroups) {
    gid_t gid = 0;
    if (GroupIdOf(name, &gid)) return gid;
  }
  return std::nullopt;
}

}  // namespace platform
