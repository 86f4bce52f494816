// SDDL text, the access check and inheritance.
#include "platform/registry/sddl.h"

#include <gtest/gtest.h>

#include "platform/registry/registry.h"

namespace platform {
namespace {

constexpr const char* kPermissionToolSddl =
    "D:P(A;OICI;KA;;;SY)(A;OICI;KA;;;LA)(A;OICI;KA;;;BA)(A;OICI;KA;;;CO)(A;OICI;KR;;;BU)";

SecurityDescriptor Parsed(const std::string& text) {
  std::optional<SecurityDescriptor> descriptor = ParseSddl(text);
  EXPECT_TRUE(descriptor.has_value()) << text;
  return descriptor.value_or(SecurityDescriptor{});
}

TEST(SddlTest, ParsesAndSerializesCanonically) {
  struct Case {
    std::string text;
    std::string canonical;
  };
  const std::vector<Case> cases = {
      {kPermissionToolSddl, kPermissionToolSddl},
      {"O:SYG:BAD:(A;;KA;;;WD)", "O:SYG:BAD:(A;;KA;;;WD)"},
      {"D:(A;;KA;;;WD)O:BA", "O:BAD:(A;;KA;;;WD)"},  // components in any order
      {"O:S-1-5-18", "O:SY"},                        // well-known SIDs become aliases
      {"O:s-1-5-32-544", "O:BA"},
      {"D:(A;;KR;;;S-1-22-1-1000)", "D:(A;;KR;;;S-1-22-1-1000)"},
      {"D:(A;;KX;;;BU)", "D:(A;;KR;;;BU)"},  // KX and KR are the same rights
      {"D:(A;;KRKW;;;BU)", "D:(A;;0x2001f;;;BU)"},
      {"D:(A;;0x20019;;;AU)", "D:(A;;KR;;;AU)"},
      {"D:(D;CIIOID;0X10000;;;CO)", "D:(D;CIIOID;SD;;;CO)"},
      {"D:PAI(A;OICINP;GAGR;;;LA)", "D:PAI(A;OICINP;0x90000000;;;LA)"},
      {"D:AI(A;ID;GX;;;WD)", "D:AI(A;ID;GX;;;WD)"},
      {"D:", "D:"},  // an empty DACL, which grants nothing
      {"D:P", "D:P"},
  };
  for (const Case& c : cases) {
    std::optional<SecurityDescriptor> descriptor = ParseSddl(c.text);
    ASSERT_TRUE(descriptor.has_value()) << c.text;
    EXPECT_EQ(SerializeSddl(*descriptor), c.canonical) << c.text;
    EXPECT_EQ(ParseSddl(c.canonical), descriptor) << c.text;
    EXPECT_EQ(ValidateSddl(c.text), ERROR_SUCCESS) << c.text;
  }
}

TEST(SddlTest, RejectsMalformedText) {
  const std::vector<std::string> invalid = {
      "",
      "X:SY",
      "O:",
      "O:XX",
      "O:SYO:BA",                 // a component twice
      "D:(A;;KA;;;SY",            // unclosed entry
      "D:(U;;KA;;;SY)",           // unknown entry type
      "D:(A;QQ;KA;;;SY)",         // unknown flag
      "D:(A;;KZ;;;SY)",           // unknown right
      "D:(A;;0x;;;SY)",           //
      "D:(A;;0x100000000;;;SY)",  // more than 32 bits
      "D:(A;;KA;;;)",             // no SID
      "D:(A;;KA;;;S-1)",          // SID without authority
      "D:(A;;KA;;;S-2-5-18)",     // unknown revision
      "D:(A;;KA;;;S-1-5-99999999999)",
      "D:(A;;KA;{guid};;SY)",  // object entries do not apply to keys
      "D:(A;;KA;;SY)",         // a field short
      "D:(A;;KA;;;SYX)",
      "D:P(A;;KA;;;SY)junk",
      "S:(AU;SA;KA;;;WD)",  // audit lists are not kept
  };
  for (const std::string& text : invalid) {
    EXPECT_FALSE(ParseSddl(text).has_value()) << text;
    EXPECT_EQ(ValidateSddl(text), ERROR_INVALID_SECURITY_DESCR) << text;
  }
}

TEST(SddlTest, IdentitiesHoldTheirSids) {
  Identity root{0, "root", true, true};
  Identity admin{1000, "alice", false, true};
  Identity plain{65534, "nobody", false, false};
  EXPECT_EQ(SidsOf(root), (std::vector<std::string>{"SY", "LA", "BA", "WD", "BU", "AU"}));
  EXPECT_EQ(SidsOf(admin), (std::vector<std::string>{"S-1-22-1-1000", "BA", "WD", "BU", "AU"}));
  EXPECT_EQ(SidsOf(plain), (std::vector<std::string>{"S-1-22-1-65534", "WD", "BU", "AU"}));
}

TEST(SddlTest, GrantedAccessTable) {
  const std::vector<std::string> root = {"SY", "LA", "BA", "WD", "BU", "AU"};
  const std::vector<std::string> user = {"S-1-22-1-1000", "WD", "BU", "AU"};
  struct Case {
    std::string sddl;
    std::vector<std::string> sids;
    uint32_t granted;
  };
  const std::vector<Case> cases = {
      {kPermissionToolSddl, root, KEY_ALL_ACCESS},
      {kPermissionToolSddl, user, KEY_READ},
      {"O:S-1-22-1-1000" + std::string(kPermissionToolSddl), user, KEY_ALL_ACCESS},  // CO
      {"O:SY", user, KEY_ALL_ACCESS},  // no DACL: no restriction
      {"D:", user, 0},                 // empty DACL: nothing
      {"O:S-1-22-1-1000G:S-1-22-1-1000D:", user, READ_CONTROL | WRITE_DAC},  // the owner may fix it
      {"D:(A;;GR;;;BU)", user, KEY_READ},  // generic rights map to key rights
      {"D:(A;;GA;;;WD)", user, KEY_ALL_ACCESS},
      {"D:(A;IO;KA;;;WD)", user, 0},  // inherit-only entries do not apply
      // Deny entries win over allow entries written before them.
      {"D:(A;;KA;;;WD)(D;;KW;;;BU)", user, KEY_ALL_ACCESS & ~KEY_WRITE},
      {"D:(A;;KA;;;WD)(D;;KW;;;BU)", root, KEY_ALL_ACCESS & ~KEY_WRITE},
      // An explicit allow comes before an inherited deny.
      {"D:(D;ID;KW;;;BU)(A;;KA;;;S-1-22-1-1000)", user, KEY_ALL_ACCESS},
      {"D:(A;;KR;;;SY)", user, 0},
      {"D:(A;;0x1;;;BU)(A;;0x8;;;AU)", user, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GrantedAccess(Parsed(c.sddl), c.sids), c.granted) << c.sddl;
  }
}

TEST(SddlTest, ChildrenInheritTheInheritableEntries) {
  struct Case {
    std::string parent;
    std::string child;  // created by S-1-22-1-1000
  };
  const std::vector<Case> cases = {
      {"O:SYD:P(A;OICI;KA;;;SY)(A;CI;KR;;;BU)(A;;KA;;;WD)",
       "O:S-1-22-1-1000G:S-1-22-1-1000D:(A;OICIID;KA;;;SY)(A;CIID;KR;;;BU)"},
      // CO becomes the creator, and stays inheritable as CO.
      {"O:SYD:(A;OICI;KA;;;CO)",
       "O:S-1-22-1-1000G:S-1-22-1-1000D:(A;ID;KA;;;S-1-22-1-1000)(A;OICIIOID;KA;;;CO)"},
      // No propagation past the child; inherit-only entries apply to the child.
      {"D:(A;CINP;KA;;;BA)(A;CIIO;KR;;;AU)",
       "O:S-1-22-1-1000G:S-1-22-1-1000D:(A;ID;KA;;;BA)(A;CIID;KR;;;AU)"},
      // Keys are containers: object-only entries travel on without applying.
      {"D:(A;OI;KA;;;BA)", "O:S-1-22-1-1000G:S-1-22-1-1000D:(A;OIIOID;KA;;;BA)"},
      {"O:SY", "O:S-1-22-1-1000G:S-1-22-1-1000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SerializeSddl(InheritedDescriptor(Parsed(c.parent), "S-1-22-1-1000")), c.child)
        << c.parent;
  }
}

TEST(SddlTest, ReinheritKeepsExplicitEntriesAndProtectedLists) {
  const SecurityDescriptor parent = Parsed(kPermissionToolSddl);
  const SecurityDescriptor child = Parsed("O:SYD:(A;;KA;;;WD)(A;OICIID;KA;;;AU)");
  EXPECT_EQ(SerializeSddl(Reinherit(child, parent, "SY")),
            "O:SYD:(A;;KA;;;WD)(A;OICIID;KA;;;SY)(A;OICIID;KA;;;LA)(A;OICIID;KA;;;BA)"
            "(A;ID;KA;;;SY)(A;OICIIOID;KA;;;CO)(A;OICIID;KR;;;BU)");
  const SecurityDescriptor protectedChild = Parsed("O:SYD:P(A;;KA;;;WD)");
  EXPECT_EQ(Reinherit(protectedChild, parent, "SY"), protectedChild);
}

}  // namespace
}  // namespace platform
