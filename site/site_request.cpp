/*
 * Reads catalog requests from raw, undecoded query text. RawQuery splits the query into key-value
 * pairs and lets rest keys swallow the remainder of the query. The request readers look keys up
 * ignoring case and turn them into either a refusal or a catalog path relative to the tree root.
 * CheckPathComponent is the gate that every value passes before it becomes a directory name.
 */
#include "site/site_request.h"

#include <algorithm>

#include "platform/paths/paths.h"

namespace freshsite {

namespace {

constexpr std::string_view kProtocolVersion = "2.0";

// Rest keys compare ignoring case, the same as other keys.
bool IsRestKey(std::string_view key, std::initializer_list<std::string_view> restKeys) {
  return std::any_of(restKeys.begin(), restKeys.end(), [key](std::string_view rest) {
    return platform::EqualsIgnoreCase(key, rest);
  });
}

RequestVerdict Refuse(int status, std::string message) {
  return RequestVerdict{status, std::move(message), ""};
}

}  // namespace

RawQuery RawQuery::Parse(std::string_view query, std::initializer_list<std::string_view> restKeys) {
  RawQuery parsed;
  while (!query.empty()) {
    size_t end = query.find('&');
    std::string_view pair = query.substr(0, end);
    const size_t equals = pair.find('=');
    const std::string_view key = pair.substr(0, equals);
    if (equals != std::string_view::npos && IsRestKey(key, restKeys)) {
      pair = query;
      end = std::string_view::npos;
    }
    // Pairs with an empty key, such as those produced by "&&" or "=v", are dropped.
    if (!key.empty()) {
      const std::string_view value =
          equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
      parsed.m_pairs.emplace_back(std::string(key), std::string(value));
    }
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return parsed;
}

std::optional<std::string> RawQuery::Find(std::string_view key) const {
  for (const auto& [name, value] : m_pairs) {
    // The first match wins, so a repeated key keeps its earliest value.
    if (platform::EqualsIgnoreCase(name, key)) return value;
  }
  return std::nullopt;
}

std::string_view QueryOfTarget(std::string_view target) {
  const size_t question = target.find('?');
  return question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
}

ComponentCheck CheckPathComponent(std::string_view value) {
  if (value.empty()) return ComponentCheck::kEmpty;
  // Any ".." is refused, even inside a name such as "a..b".
  if (value == "." || value.find("..") != std::string_view::npos) return ComponentCheck::kHostile;
  const bool refused = std::any_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return platform::IsPathSeparator(c) || byte < 0x20 || byte == 0x7f;
  });
  return refused ? ComponentCheck::kHostile : ComponentCheck::kFine;
}

std::string MajorVersionOf(std::string_view osVersion) {
  const size_t dot = osVersion.find('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(osVersion);
  return std::string(osVersion.substr(0, dot));
}

RequestVerdict ReadMachineVersionRequest(const RawQuery& query, bool companyRequired) {
  const std::string company = query.Find("CompanyID").value_or("");
  const std::string protocol = query.Find("VREver").value_or("");
  const std::string model = query.Find("Model").value_or("");
  const std::string platformWord = query.Find("OS").value_or("");
  // The major version is what gets checked and used, so an OSVER of "5.1.2600" yields the
  // directory "5".
  const std::string major = MajorVersionOf(query.Find("OSVER").value_or(""));
  using Field = std::pair<std::string_view, const std::string*>;

  // Hostile values are refused before anything is reported missing, so a probe learns
  // nothing about the tree.
  for (const Field& field : {Field{"CompanyID", &company}, Field{"Model", &model},
                             Field{"OS", &platformWord}, Field{"OSVER", &major}}) {
    if (CheckPathComponent(*field.second) == ComponentCheck::kHostile) {
      return Refuse(400, "refused value of " + std::string(field.first));
    }
  }
  // An empty CompanyID passes the hostile check as kEmpty, so it fails only here, when the company
  // page requires it.
  if (companyRequired && company.empty()) return Refuse(404, "missing query key CompanyID");
  for (const Field& field : {Field{"VREver", &protocol}, Field{"Model", &model},
                             Field{"OS", &platformWord}, Field{"OSVER", &major}}) {
    if (field.second->empty()) return Refuse(404, "missing query key " + std::string(field.first));
  }
  if (protocol != kProtocolVersion) return Refuse(404, "no catalog for VREver=" + protocol);

  std::string path = company.empty() ? "" : company + "/";
  // Example: CompanyID=acme, Model=Aero, OS=WinXP and OSVER=5.1 give
  // "acme/MachineVer/Aero/WinXP/5/machine.ver".
  path += "MachineVer/" + model + "/" + platformWord + "/" + major + "/machine.ver";
  return RequestVerdict{200, "", std::move(path)};
}

RequestVerdict ReadDownloadRequest(const RawQuery& query) {
  const std::optional<std::string> company = query.Find("CompanyID");
  const std::optional<std::string> address = query.Find(kDownloadAddressKey);
  // An empty value counts as missing, the same as an absent key.
  if (!company || company->empty()) return Refuse(404, "missing query key CompanyID");
  if (!address || address->empty()) return Refuse(404, "missing query key URL");
  return RequestVerdict{200, "", *address};
}

}  // namespace freshsite
