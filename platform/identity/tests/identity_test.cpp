#include "platform/identity/identity.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace platform {
namespace {

TEST(IdentityTest, CurrentIdentityIsTheEffectiveUser) {
  Identity self = CurrentIdentity();
  EXPECT_EQ(self.uid, ::geteuid());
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
  Identity identity = IdentityOfUser(4123456);
  EXPECT_EQ(identity.login, "4123456");
  EXPECT_FALSE(identity.isAdministrator);
}

}  // namespace
}  // namespace platform
