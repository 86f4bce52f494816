/*
 * Turns SDDL text into a SecurityDescriptor, writes it back as text, and derives inherited
 * descriptors and granted rights from it. ParseSddl drives one SddlReader over the text. It reads
 * the O:, G: and D: components, and for a DACL, ReadDacl hands each parenthesised entry to
 * ReadAce, which checks the rights with ReadRights and the SID with a second reader. SerializeSddl
 * walks the same alias, rights and flag tables in the other direction. InheritedDescriptor and
 * Reinherit both build their inherited entries through InheritableEntries, and GrantedAccess
 * evaluates a DACL in four ordered passes.
 */
#include "platform/registry/sddl.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "platform/registry/registry.h"

namespace platform {
namespace {

// ReadSid accepts only these aliases, exactly as written in upper case. CanonicalSid turns a full
// SID that matches an entry back into its alias, so "S-1-5-18" is stored as "SY".
struct SidAlias {
  const char* alias;
  // With a null full SID, LA can only be written as its alias and never matches a numeric SID.
  const char* full;  // null when the SID depends on the machine
};

constexpr std::array<SidAlias, 7> kSidAliases = {{{"SY", "S-1-5-18"},
                                                  {"BA", "S-1-5-32-544"},
                                                  {"BU", "S-1-5-32-545"},
                                                  {"WD", "S-1-1-0"},
                                                  {"CO", "S-1-3-0"},
                                                  {"AU", "S-1-5-11"},
                                                  {"LA", nullptr}}};

// Serves both directions: ReadRights ORs the masks of a token list together, and RightsText names
// a mask by its first exact match.
struct RightsToken {
  const char* token;
  uint32_t mask;
};

// In serialization order: the first exact match names a mask (KX equals KR, so KR wins).
constexpr std::array<RightsToken, 12> kRightsTokens = {{{"KA", KEY_ALL_ACCESS},
                                                        {"KR", KEY_READ},
                                                        {"KW", KEY_WRITE},
                                                        {"KX", KEY_EXECUTE},
                                                        {"GA", kGenericAll},
                                                        {"GR", kGenericRead},
                                                        {"GW", kGenericWrite},
                                                        {"GX", kGenericExecute},
                                                        {"RC", READ_CONTROL},
                                                        {"SD", DELETE_ACCESS},
                                                        {"WD", WRITE_DAC},
                                                        {"WO", WRITE_OWNER}}};

struct FlagToken {
  const char* token;
  uint8_t flag;
};

// SerializeSddl writes flags in this table's order, so "CIOI" parses to the same flags and comes
// back as "OICI".
constexpr std::array<FlagToken, 5> kFlagTokens = {{{"OI", kAceObjectInherit},
                                                   {"CI", kAceContainerInherit},
                                                   {"NP", kAceNoPropagate},
                                                   {"IO", kAceInheritOnly},
                                                   {"ID", kAceInherited}}};

// Reads SDDL text left to right; every Read* advances past what it accepted.
class SddlReader {
 public:
  explicit SddlReader(std::string_view text) : m_text(text) {}

  bool AtEnd() const { return m_pos >= m_text.size(); }
  bool Accept(std::string_view token) {
    if (m_text.substr(m_pos, token.size()) != token) return false;
    m_pos += token.size();
    return true;
  }
  // Returns '\0' at the end, so loops that peek for '(' stop without a separate end check.
  char Peek() const { return AtEnd() ? '\0' : m_text[m_pos]; }

  // An alias or an "S-1-..." SID, in canonical form.
  std::optional<std::string> ReadSid() {
    // Takes 'S' or 's' followed by '-', then runs over digits and dashes only. In "S-1-5-18G:BA"
    // the SID ends before 'G', and the next component starts there.
    if (m_text.size() - m_pos >= 2 && (m_text[m_pos] == 'S' || m_text[m_pos] == 's') &&
        m_text[m_pos + 1] == '-') {
      size_t end = m_pos + 2;
      while (end < m_text.size() &&
             (std::isdigit(static_cast<unsigned char>(m_text[end])) || m_text[end] == '-')) {
        ++end;
      }
      std::string_view sid = m_text.substr(m_pos, end - m_pos);
      // The position moves past the scanned text even when CanonicalSid rejects it; the caller
      // then gives up on the whole parse.
      m_pos = end;
      return CanonicalSid(sid);
    }
    for (const SidAlias& alias : kSidAliases) {
      if (Accept(alias.alias)) return std::string(alias.alias);
    }
    return std::nullopt;
  }

  std::optional<uint32_t> ReadRights(std::string_view field) const {
    // The hex form needs "0x" and at least one digit. The value is kept in 64 bits and checked
    // after each digit, so "0x1FFFFFFFF" is rejected instead of wrapping.
    if (field.size() > 2 && field[0] == '0' && (field[1] == 'x' || field[1] == 'X')) {
      uint64_t value = 0;
      for (char c : field.substr(2)) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 16 + static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(c))
                                                       ? c - '0'
                                                       : std::tolower(c) - 'a' + 10);
        if (value > 0xFFFFFFFFu) return std::nullopt;
      }
      return static_cast<uint32_t>(value);
    }
    uint32_t mask = 0;
    // Otherwise the field is read as two-letter tokens ORed together, such as "RCSD". An
    // odd-length field leaves a one-letter token that matches nothing, and an empty field gives
    // mask 0.
    for (size_t i = 0; i < field.size(); i += 2) {
      const std::string_view token = field.substr(i, 2);
      auto match = std::find_if(kRightsTokens.begin(), kRightsTokens.end(),
                                [&](const RightsToken& t) { return token == t.token; });
      if (match == kRightsTokens.end()) return std::nullopt;
      mask |= match->mask;
    }
    return mask;
  }

  // "(type;flags;rights;;;sid)"; object GUIDs are not supported for keys.
  std::optional<Ace> ReadAce() {
    // The entry ends at the first ')' after the current position. "(A;CI;KR;;;BA)" splits into A,
    // CI, KR, "", "", BA, and fields 3 and 4 must stay empty.
    const size_t close = m_text.find(')', m_pos);
    if (!Accept("(") || close == std::string_view::npos) return std::nullopt;
    std::vector<std::string_view> fields;
    std::string_view body = m_text.substr(m_pos, close - m_pos);
    for (size_t start = 0;;) {
      const size_t semicolon = body.find(';', start);
      fields.push_back(body.substr(start, semicolon - start));
      if (semicolon == std::string_view::npos) break;
      start = semicolon + 1;
    }
    // Moves past ')' before validating; on failure the whole parse is abandoned, so the position
    // no longer matters.
    m_pos = close + 1;
    if (fields.size() != 6 || !fields[3].empty() || !fields[4].empty()) return std::nullopt;
    Ace ace;
    if (fields[0] == "A") {
      ace.allow = true;
    } else if (fields[0] == "D") {
      ace.allow = false;
    } else {
      return std::nullopt;
    }
    for (size_t i = 0; i < fields[1].size(); i += 2) {
      const std::string_view token = fields[1].substr(i, 2);
      auto match = std::find_if(kFlagTokens.begin(), kFlagTokens.end(),
                                [&](const FlagToken& t) { return token == t.token; });
      if (match == kFlagTokens.end()) return std::nullopt;
      ace.flags |= match->flag;
    }
    std::optional<uint32_t> mask = ReadRights(fields[2]);
    // The SID field is read with its own reader so that leftovers show up: "BAX" yields the alias
    // BA but fails the AtEnd check.
    SddlReader sidReader(fields[5]);
    std::optional<std::string> sid = sidReader.ReadSid();
    if (!mask || !sid || !sidReader.AtEnd()) return std::nullopt;
    ace.mask = *mask;
    ace.sid = *sid;
    return ace;
  }

 private:
  // "S-1-<authority>-<sub>..." with at most 15 sub-authorities of 32 bits; the alias when
  // the SID has one.
  static std::optional<std::string> CanonicalSid(std::string_view sid) {
    std::vector<std::string_view> parts;
    // Splits after "S-". "1", an authority and 1 to 15 sub-authorities give 3 to 17 parts.
    for (size_t start = 2;;) {
      const size_t dash = sid.find('-', start);
      parts.push_back(sid.substr(start, dash - start));
      if (dash == std::string_view::npos) break;
      start = dash + 1;
    }
    if (parts.size() < 3 || parts.size() > 17 || parts[0] != "1") return std::nullopt;
    for (std::string_view part : parts) {
      // Parts hold only digits here, and at most 10 of them, so stoull cannot fail. Any part above
      // 32 bits is refused, the authority included.
      if (part.empty() || part.size() > 10) return std::nullopt;
      if (std::stoull(std::string(part)) > 0xFFFFFFFFull) return std::nullopt;
    }
    // Replaces the first letter with 'S', so "s-1-0-0" is kept as "S-1-0-0".
    std::string canonical = "S" + std::string(sid.substr(1));
    for (const SidAlias& alias : kSidAliases) {
      if (alias.full && canonical == alias.full) return std::string(alias.alias);
    }
    return canonical;
  }

  std::string_view m_text;
  size_t m_pos = 0;
};

// P, AI and AR may come in any order and any number of times. AR is accepted but not recorded, so
// it disappears on serialization. An empty "D:" still sets hasDacl, and GrantedAccess then grants
// only the owner's rights.
bool ReadDacl(SddlReader& reader, SecurityDescriptor* descriptor) {
  descriptor->hasDacl = true;
  while (reader.Peek() != '(' && !reader.AtEnd()) {
    if (reader.Accept("P")) {
      descriptor->daclProtected = true;
    } else if (reader.Accept("AI")) {
      descriptor->daclAutoInherited = true;
    } else if (!reader.Accept("AR")) {
      // Any other text ends the DACL; ParseSddl then decides whether it is a valid component.
      break;  // the next component
    }
  }
  while (reader.Peek() == '(') {
    std::optional<Ace> ace = reader.ReadAce();
    if (!ace) return false;
    descriptor->dacl.push_back(*ace);
  }
  return true;
}

bool Contains(const std::vector<std::string>& sids, const std::string& sid) {
  return std::find(sids.begin(), sids.end(), sid) != sids.end();
}

// A mask with no exact token becomes lower-case hex without leading zeros, such as 0x30 -> "0x30"
// and 0 -> "0x0". ReadRights reads that form back.
std::string RightsText(uint32_t mask) {
  for (const RightsToken& token : kRightsTokens) {
    if (token.mask == mask) return token.token;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  do {
    hex.insert(hex.begin(), kDigits[mask & 0xF]);
    mask >>= 4;
  } while (mask != 0);
  return "0x" + hex;
}

// The entries `parent` passes on to a child key owned by `ownerSid`.
std::vector<Ace> InheritableEntries(const SecurityDescriptor& parent, const std::string& ownerSid) {
  std::vector<Ace> inherited;
  for (const Ace& ace : parent.dacl) {
    const bool stopsHere = (ace.flags & kAceNoPropagate) != 0;
    const uint8_t passOn = ace.flags & (kAceObjectInherit | kAceContainerInherit);
    if (ace.flags & kAceContainerInherit) {
      // A CO entry applies to the child as an entry for its owner. Unless it has NP, it also
      // travels on as an inherit-only CO entry for the grandchildren.
      if (ace.sid == "CO") {
        inherited.push_back({ace.allow, kAceInherited, ace.mask, ownerSid});
        if (!stopsHere) {
          inherited.push_back({ace.allow,
                               static_cast<uint8_t>(passOn | kAceInheritOnly | kAceInherited),
                               ace.mask, "CO"});
        }
      } else {
        const uint8_t flags = stopsHere ? kAceInherited : (passOn | kAceInherited);
        inherited.push_back({ace.allow, flags, ace.mask, ace.sid});
      }
    } else if ((ace.flags & kAceObjectInherit) && !stopsHere) {
      // Keys are containers: an object-only entry travels on without applying to them.
      inherited.push_back(
          {ace.allow, kAceObjectInherit | kAceInheritOnly | kAceInherited, ace.mask, ace.sid});
    }
  }
  return inherited;
}

}  // namespace

// Each component may appear at most once, in any order; a second "O:" reaches the rejecting
// branch. Empty text is rejected because no component was seen.
std::optional<SecurityDescriptor> ParseSddl(const std::string& text) {
  SddlReader reader(text);
  SecurityDescriptor descriptor;
  bool seenOwner = false, seenGroup = false, seenDacl = false;
  while (!reader.AtEnd()) {
    if (!seenOwner && reader.Accept("O:")) {
      std::optional<std::string> sid = reader.ReadSid();
      if (!sid) return std::nullopt;
      descriptor.owner = *sid;
      seenOwner = true;
    } else if (!seenGroup && reader.Accept("G:")) {
      std::optional<std::string> sid = reader.ReadSid();
      if (!sid) return std::nullopt;
      descriptor.group = *sid;
      seenGroup = true;
    } else if (!seenDacl && reader.Accept("D:")) {
      if (!ReadDacl(reader, &descriptor)) return std::nullopt;
      seenDacl = true;
    } else {
      return std::nullopt;  // an unknown or repeated component, or a SACL
    }
  }
  if (!seenOwner && !seenGroup && !seenDacl) return std::nullopt;
  return descriptor;
}

// Components are always written as owner, group, then DACL, whatever the order of the parsed text.
// Empty owner or group strings are omitted.
std::string SerializeSddl(const SecurityDescriptor& descriptor) {
  std::string text;
  if (!descriptor.owner.empty()) text += "O:" + descriptor.owner;
  if (!descriptor.group.empty()) text += "G:" + descriptor.group;
  if (descriptor.hasDacl) {
    text += "D:";
    if (descriptor.daclProtected) text += "P";
    if (descriptor.daclAutoInherited) text += "AI";
    for (const Ace& ace : descriptor.dacl) {
      text += ace.allow ? "(A;" : "(D;";
      for (const FlagToken& flag : kFlagTokens) {
        if (ace.flags & flag.flag) text += flag.token;
      }
      text += ";" + RightsText(ace.mask) + ";;;" + ace.sid + ")";
    }
  }
  return text;
}

// A given DACL replaces the base's entries and both of its flags as a whole. When `given` has no
// DACL, the base's DACL is kept unchanged.
SecurityDescriptor Overlay(const SecurityDescriptor& base, const SecurityDescriptor& given) {
  SecurityDescriptor result = base;
  if (!given.owner.empty()) result.owner = given.owner;
  if (!given.group.empty()) result.group = given.group;
  if (given.hasDacl) {
    result.hasDacl = true;
    result.daclProtected = given.daclProtected;
    result.daclAutoInherited = given.daclAutoInherited;
    result.dacl = given.dacl;
  }
  return result;
}

// "O:BA" needs WRITE_OWNER, "D:(A;;KR;;;SY)" needs WRITE_DAC, and "O:BAD:P" needs both.
uint32_t RightsToApply(const SecurityDescriptor& given) {
  return (given.hasDacl ? WRITE_DAC : 0) |
         (given.owner.empty() && given.group.empty() ? 0 : WRITE_OWNER);
}

// Root maps to the SY alias, so root matches SY entries directly.
std::string UserSid(uint32_t uid) { return uid == 0 ? "SY" : "S-1-22-1-" + std::to_string(uid); }

std::vector<std::string> SidsOf(const Identity& identity) {
  std::vector<std::string> sids = {UserSid(identity.uid)};
  if (identity.isSystem) sids.push_back("LA");
  if (identity.isAdministrator) sids.push_back("BA");
  // Every identity holds these three, so an entry for WD, BU or AU applies to everyone.
  for (const char* everyone : {"WD", "BU", "AU"}) sids.push_back(everyone);
  return sids;
}

// Generic bits are cleared and replaced by their key rights, and other bits pass through:
// kGenericRead|DELETE_ACCESS gives KEY_READ|DELETE_ACCESS.
uint32_t MapGenericKeyRights(uint32_t mask) {
  uint32_t mapped = mask & ~(kGenericRead | kGenericWrite | kGenericExecute | kGenericAll);
  if (mask & kGenericRead) mapped |= KEY_READ;
  if (mask & kGenericWrite) mapped |= KEY_WRITE;
  if (mask & kGenericExecute) mapped |= KEY_EXECUTE;
  if (mask & kGenericAll) mapped |= KEY_ALL_ACCESS;
  return mapped;
}

// A right once denied is never granted later, and one once granted is never denied later. The
// owner's READ_CONTROL and WRITE_DAC start out granted, so no deny entry can remove them. Stored
// entry order does not matter; only the four passes decide.
uint32_t GrantedAccess(const SecurityDescriptor& descriptor, const std::vector<std::string>& sids) {
  if (!descriptor.hasDacl) return KEY_ALL_ACCESS;
  const bool isOwner = !descriptor.owner.empty() && Contains(sids, descriptor.owner);
  uint32_t granted = isOwner ? (READ_CONTROL | WRITE_DAC) : 0;
  uint32_t denied = 0;
  // Explicit deny, explicit allow, inherited deny, inherited allow: the canonical order.
  for (const bool inheritedPass : {false, true}) {
    for (const bool allowPass : {false, true}) {
      for (const Ace& ace : descriptor.dacl) {
        if (ace.allow != allowPass || ((ace.flags & kAceInherited) != 0) != inheritedPass ||
            (ace.flags & kAceInheritOnly)) {
          continue;
        }
        const bool applies = ace.sid == "CO" ? isOwner : Contains(sids, ace.sid);
        if (!applies) continue;
        const uint32_t rights = MapGenericKeyRights(ace.mask);
        if (ace.allow) {
          granted |= rights & ~denied;
        } else {
          denied |= rights & ~granted;
        }
      }
    }
  }
  return granted;
}

SecurityDescriptor InheritedDescriptor(const SecurityDescriptor& parent,
                                       const std::string& creatorSid) {
  // Owner and group are both the creator. The parent's protected and auto-inherited flags are not
  // copied, so the child's stay false.
  SecurityDescriptor child;
  child.owner = creatorSid;
  child.group = creatorSid;
  child.hasDacl = parent.hasDacl;
  child.dacl = InheritableEntries(parent, creatorSid);
  return child;
}

SecurityDescriptor Reinherit(const SecurityDescriptor& descriptor, const SecurityDescriptor& parent,
                             const std::string& ownerSid) {
  // A protected DACL keeps all its entries, including ones marked inherited.
  if (descriptor.daclProtected) return descriptor;
  SecurityDescriptor result = descriptor;
  // Explicit entries stay first and the new inherited ones follow. A descriptor without a DACL
  // gains one as soon as the parent passes anything on.
  std::erase_if(result.dacl, [](const Ace& ace) { return (ace.flags & kAceInherited) != 0; });
  std::vector<Ace> inherited = InheritableEntries(parent, ownerSid);
  result.dacl.insert(result.dacl.end(), inherited.begin(), inherited.end());
  result.hasDacl = descriptor.hasDacl || !inherited.empty();
  return result;
}

}  // namespace platform
