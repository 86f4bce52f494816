// Security descriptors of registry keys: SDDL text, inheritance and the access check.
//
// A descriptor has an owner, a group and a discretionary access list (DACL) of allow and
// deny entries (ACEs). SIDs are kept as text: the two-letter aliases for the well-known
// accounts (SY, BA, BU, WD, CO, LA, AU), "S-1-..." for the others; a Unix user is
// "S-1-22-1-<uid>". Plain values and free functions, thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/identity/identity.h"

namespace platform {

// ACE flags, with the values Windows gives them.
constexpr uint8_t kAceObjectInherit = 0x01;     // OI
constexpr uint8_t kAceContainerInherit = 0x02;  // CI
constexpr uint8_t kAceNoPropagate = 0x04;       // NP
constexpr uint8_t kAceInheritOnly = 0x08;       // IO
constexpr uint8_t kAceInherited = 0x10;         // ID

// Generic rights as they may appear in an ACE; the check maps them to key rights.
constexpr uint32_t kGenericRead = 0x80000000;
constexpr uint32_t kGenericWrite = 0x40000000;
constexpr uint32_t kGenericExecute = 0x20000000;
constexpr uint32_t kGenericAll = 0x10000000;

struct Ace {
  bool allow = true;
  uint8_t flags = 0;
  uint32_t mask = 0;
  std::string sid;

  bool operator==(const Ace&) const = default;
};

struct SecurityDescriptor {
  std::string owner;  // empty: none given
  std::string group;
  bool hasDacl = false;  // no DACL at all grants everyone everything
  bool daclProtected = false;
  bool daclAutoInherited = false;
  std::vector<Ace> dacl;

  bool operator==(const SecurityDescriptor&) const = default;
};

// Parses SDDL text ("O:SYG:SYD:P(A;OICI;KA;;;SY)"); nullopt when it is not valid.
std::optional<SecurityDescriptor> ParseSddl(const std::string& text);
// The canonical SDDL text of a descriptor; ParseSddl(SerializeSddl(d)) == d.
std::string SerializeSddl(const SecurityDescriptor& descriptor);

// `base` with the parts that `given` names (owner, group, DACL) replaced by those of `given`.
SecurityDescriptor Overlay(const SecurityDescriptor& base, const SecurityDescriptor& given);
// The rights needed to apply `given` to an object: WRITE_DAC for a DACL, WRITE_OWNER for an
// owner or a group.
uint32_t RightsToApply(const SecurityDescriptor& given);

// The SID that stands for a Unix user: SY for root, else "S-1-22-1-<uid>".
std::string UserSid(uint32_t uid);

// The SIDs an identity holds: its user SID, BA for administrators, SY and LA for the
// system, and WD, BU and AU for everyone.
std::vector<std::string> SidsOf(const Identity& identity);

// The rights `sids` hold on an object with `descriptor`: deny entries take precedence over
// allow entries (explicit ones before inherited ones), inherit-only entries do not apply,
// CO stands for the object's owner, and the owner always holds READ_CONTROL and WRITE_DAC.
uint32_t GrantedAccess(const SecurityDescriptor& descriptor, const std::vector<std::string>& sids);

// Maps generic rights in `mask` to key rights.
uint32_t MapGenericKeyRights(uint32_t mask);

// The descriptor of a new child of `parent` created by `creatorSid`: the parent's inheritable
// entries, marked inherited; a CO entry becomes an entry for the creator (and stays
// inheritable as CO). The owner and the group are the creator.
SecurityDescriptor InheritedDescriptor(const SecurityDescriptor& parent,
                                       const std::string& creatorSid);

// `descriptor` with its inherited entries replaced by those `parent` passes on, unless its
// DACL is protected. `ownerSid` stands in for CO.
SecurityDescriptor Reinherit(const SecurityDescriptor& descriptor, const SecurityDescriptor& parent,
                             const std::string& ownerSid);

}  // namespace platform
