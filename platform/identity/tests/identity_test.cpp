/*
 * Checks the Linux identity functions against the same databases, read through getpwuid, getpwnam
 * and getgrnam. It covers the current effective user, the nobody and root accounts, and a uid
 * taken to have no entry. It also covers group lists passed in as a peer's credentials.
 */
#include "platform/identity/identity.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace platform {
namespace {

TEST(IdentityTest, CurrentIdentityIsTheEffectiveUser) {
  Identity self = CurrentIdentity();
  EXPECT_EQ(self.uid, ::geteuid());
  // The test cannot run for an effective user without a database entry, so it stops here.
  passwd* entry = ::getpwuid(::geteuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(self.login, entry->pw_name);
  EXPECT_EQ(self.isSystem, ::geteuid() == 0);
  if (self.isSystem) {
    EXPECT_TRUE(self.isAdministrator);
  }
}

TEST(IdentityTest, NobodyIsAPlainUser) {
  passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  Identity identity = IdentityOfUser(nobody->pw_uid);
  EXPECT_EQ(identity.login, "nobody");
  EXPECT_FALSE(identity.isSystem);
  EXPECT_FALSE(identity.isAdministrator);
}

TEST(IdentityTest, RootIsSystemAndAdministrator) {
  Identity identity = IdentityOfUser(0);
  EXPECT_EQ(identity.login, "root");
  EXPECT_TRUE(identity.isSystem);
  EXPECT_TRUE(identity.isAdministrator);
}

TEST(IdentityTest, UnknownUserIsNamedByNumber) {
  // 4123456 is taken as a uid with no entry, so the login falls back to the number as text.
  Identity identity = IdentityOfUser(4123456);
  EXPECT_EQ(identity.login, "4123456");
  EXPECT_FALSE(identity.isAdministrator);
}

TEST(IdentityTest, GroupsAProcessHoldsMakeItAnAdministrator) {
  const std::optional<uint32_t> administrators = AdministratorsGroupId();
  if (!administrators) GTEST_SKIP() << "this machine has no sudo, wheel or admin group";
  const group* named = nullptr;
  // The test searches in the same order as AdministratorsGroupId, so the first group found must
  // carry the same gid.
  for (const char* name : {"sudo", "wheel", "admin"}) {
    if ((named = ::getgrnam(name)) != nullptr) break;
  }
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(*administrators, named->gr_gid);
  const uint32_t someone = 4123456;
  // The uid has no entry, so only the passed groups decide; 100 stands for an unrelated group.
  EXPECT_TRUE(IdentityWithGroups(someone, {100, *administrators}).isAdministrator);
  EXPECT_FALSE(IdentityWithGroups(someone, {100}).isAdministrator);
  // uid 0 is system even with an empty group list.
  EXPECT_TRUE(IdentityWithGroups(0, {}).isSystem);
}

}  // namespace
}  // namespace platform
