// Reading the requests that clients send to the site: raw queries, values that must not name
// anything outside the catalog tree, and the machine version and download requests.
#include "site/site_request.h"

#include <gtest/gtest.h>

#include <string>

namespace freshsite {
namespace {

// Traced: the query splits on "&" into eight pieces. "=lost" has an empty key and the piece
// between "&&" is empty, which leaves six pairs. Keys match regardless of case, and a value starts
// after the first "=", so c is "p=q". A key without "=" has an empty value, percent and plus signs
// are kept, and the first "a" wins over the second.
TEST(RawQueryTest, SplitsPairsWithoutDecodingAndFirstKeyWins) {
  const RawQuery query = RawQuery::Parse("a=1&B=x%20y+z&a=2&flag&=lost&c=p=q&&d=");
  EXPECT_EQ(query.Find("a"), "1");
  EXPECT_EQ(query.Find("b"), "x%20y+z");
  EXPECT_EQ(query.Find("FLAG"), "");
  EXPECT_EQ(query.Find("c"), "p=q");
  EXPECT_EQ(query.Find("d"), "");
  EXPECT_EQ(query.Find("e"), std::nullopt);
  EXPECT_EQ(query.Pairs().size(), 6u);  // the empty key and the empty pair are dropped
}

// The rest key matches "url" regardless of case and takes everything after its "=". So "&y=2" and
// "&CompanyID=K2" stay inside the address rather than becoming pairs, and CompanyID resolves to
// K1.
TEST(RawQueryTest, RestKeyRunsToTheEndOfTheQuery) {
  const RawQuery query =
      RawQuery::Parse("CompanyID=K1&url=http://h:1/f.exe?x=1&y=2&CompanyID=K2", {"URL"});
  EXPECT_EQ(query.Find("URL"), "http://h:1/f.exe?x=1&y=2&CompanyID=K2");
  EXPECT_EQ(query.Find("CompanyID"), "K1");
  // A rest key without "=" is an ordinary key.
  EXPECT_EQ(RawQuery::Parse("URL&b=2", {"URL"}).Find("b"), "2");
}

// Later question marks stay in the query; a trailing mark or no mark gives an empty query.
TEST(RawQueryTest, QueryOfTargetIsTheTextAfterTheFirstQuestionMark) {
  EXPECT_EQ(QueryOfTarget("/p.asp?a=1?b"), "a=1?b");
  EXPECT_EQ(QueryOfTarget("/p.asp"), "");
  EXPECT_EQ(QueryOfTarget("/p.asp?"), "");
}

// Nothing is decoded, so "%2e%2e" is plain text and fine. "." or ".." alone or inside a value,
// either slash, NUL, newline and DEL are all hostile, and an empty value gets its own verdict.
TEST(CheckPathComponentTest, RefusesWhatCouldLeaveOrConfuseTheTree) {
  const struct {
    std::string value;
    ComponentCheck check;
  } cases[] = {
      {"Quorvel_Aero_14", ComponentCheck::kFine},
      {"QA-14.b", ComponentCheck::kFine},
      {"%2e%2e", ComponentCheck::kFine},
      {"", ComponentCheck::kEmpty},
      {".", ComponentCheck::kHostile},
      {"..", ComponentCheck::kHostile},
      {"a..b", ComponentCheck::kHostile},
      {"a/b", ComponentCheck::kHostile},
      {"a\\b", ComponentCheck::kHostile},
      {std::string("a\0b", 3), ComponentCheck::kHostile},
      {"a\nb", ComponentCheck::kHostile},
      {"a\x7f", ComponentCheck::kHostile},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(CheckPathComponent(test.value), test.check) << test.value;
  }
}

// ".5.1" begins with a dot, so it comes back whole rather than as an empty major version.
TEST(MajorVersionOfTest, TakesTheTextBeforeTheFirstDotUnlessItLeads) {
  EXPECT_EQ(MajorVersionOf("5.1.2600"), "5");
  EXPECT_EQ(MajorVersionOf("10.0.19041"), "10");
  EXPECT_EQ(MajorVersionOf("6"), "6");
  EXPECT_EQ(MajorVersionOf(".5.1"), ".5.1");
  EXPECT_EQ(MajorVersionOf(""), "");
}

// The path joins the optional company, MachineVer, the model, the OS and the major version of
// OSVER; 5.1.2600 gives 5. Missing or empty values, a missing company when one is required, and
// VREver=1.0 all give 404, while a company given when not required is still used. In the
// OSVER=..\\x.1 row the major version is "..\\x", which is hostile, so the answer is 400.
TEST(MachineVersionRequestTest, AnswersTheFileSharePathOfTheRequest) {
  const struct {
    std::string query;
    bool companyRequired;
    int status;
    std::string path;
  } cases[] = {
      {"VREver=2.0&Model=Quorvel_Aero_14&OS=WinNT&OSVER=5.1.2600", false, 200,
       "MachineVer/Quorvel_Aero_14/WinNT/5/machine.ver"},
      {"CompanyID=KESTREL&VREver=2.0&Model=Quorvel_Aero_14&OS=WinNT&OSVER=5.1.2600", false, 200,
       "KESTREL/MachineVer/Quorvel_Aero_14/WinNT/5/machine.ver"},
      {"CompanyID=KESTREL&VREver=2.0&Model=Q-1_x&OS=Win9x&OSVER=4.10.1998", true, 200,
       "KESTREL/MachineVer/Q-1_x/Win9x/4/machine.ver"},
      {"osver=5.0.2195&os=WinNT&model=M&vrever=2.0", false, 200,
       "MachineVer/M/WinNT/5/machine.ver"},
      {"VREver=2.0&Model=M&OS=WinNT&OSVER=5.1.2600", true, 404, ""},
      {"CompanyID=&VREver=2.0&Model=M&OS=WinNT&OSVER=5.1.2600", true, 404, ""},
      {"Model=M&OS=WinNT&OSVER=5.1.2600", false, 404, ""},
      {"VREver=2.0&OS=WinNT&OSVER=5.1.2600", false, 404, ""},
      {"VREver=2.0&Model=M&OSVER=5.1.2600", false, 404, ""},
      {"VREver=2.0&Model=M&OS=WinNT", false, 404, ""},
      {"VREver=2.0&Model=&OS=WinNT&OSVER=5", false, 404, ""},
      {"VREver=1.0&Model=M&OS=WinNT&OSVER=5.1.2600", false, 404, ""},
      {"VREver=2.0&Model=..&OS=WinNT&OSVER=5.1.2600", false, 400, ""},
      {"VREver=2.0&Model=M&OS=../..&OSVER=5.1.2600", false, 400, ""},
      {"VREver=2.0&Model=M&OS=WinNT&OSVER=..\\x.1", false, 400, ""},
      {"CompanyID=a/b&VREver=2.0&Model=M&OS=WinNT&OSVER=5.1", false, 400, ""},
      // Hostile values are refused even when another key is missing.
      {"Model=a\\b", false, 400, ""},
  };
  for (const auto& test : cases) {
    const RequestVerdict verdict =
        ReadMachineVersionRequest(RawQuery::Parse(test.query), test.companyRequired);
    EXPECT_EQ(verdict.status, test.status) << test.query;
    EXPECT_EQ(verdict.relativePath, test.path) << test.query;
    // Every refusal carries a message, and a success carries none.
    EXPECT_EQ(verdict.message.empty(), test.status == 200) << test.query;
  }
}

// URL is read as the rest key, so the address keeps its own query. A missing company, a missing
// address or an empty address each give 404.
TEST(DownloadRequestTest, NeedsACompanyAndAnAddress) {
  const RawQuery query =
      RawQuery::Parse("CompanyID=K&URL=http://h/a.exe?x=1&y=2", {kDownloadAddressKey});
  const RequestVerdict verdict = ReadDownloadRequest(query);
  EXPECT_EQ(verdict.status, 200);
  EXPECT_EQ(verdict.relativePath, "http://h/a.exe?x=1&y=2");
  for (const char* incomplete : {"URL=http://h/a.exe", "CompanyID=K", "CompanyID=K&URL="}) {
    EXPECT_EQ(ReadDownloadRequest(RawQuery::Parse(incomplete, {kDownloadAddressKey})).status, 404)
        << incomplete;
  }
}

}  // namespace
}  // namespace freshsite
