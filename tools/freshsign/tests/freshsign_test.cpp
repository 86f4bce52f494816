// freshsign as a program: publishers made by it, files signed and verified by it, its exit
// codes and messages.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/testing/host_root_fixture.h"
#include "platform/trust/certificate_issuer.h"

// environ is handed to posix_spawn so each run inherits the test's environment, which is how
// FRESHLINE_NOW set by a test reaches the program.
extern char** environ;

namespace {

// Outcome of one program run; exitCode stays -1 when posix_spawn itself fails, since no status is
// read then.
struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Fixture that gives each test a host root from HostRootTest plus a test publisher directory that
// the program makes in SetUp.
class FreshsignTest : public platform::testing::HostRootTest {
 protected:
  void SetUp() override {
    HostRootTest::SetUp();
    m_publisher = Root() + "/publisher";
    // ASSERT here stops the test if the publisher cannot be made, since every test reads its
    // certificate, key or root.
    ASSERT_EQ(Freshsign({"make-test-publisher", m_publisher}).exitCode, 0);
  }
  // FRESHLINE_NOW is cleared because a value set with setenv would otherwise stay in the process
  // and reach the runs of later tests.
  void TearDown() override {
    ::unsetenv("FRESHLINE_NOW");
    HostRootTest::TearDown();
  }

  // Runs freshsign with its output captured in files under the root.
  ProgramRun Freshsign(const std::vector<std::string>& arguments) {
    // Every run reuses these two files; O_TRUNC empties them, so out and err hold only this run's
    // output.
    const std::string outPath = Root() + "/freshsign.out", errPath = Root() + "/freshsign.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is /dev/null so a run can never wait on the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // argv[0] is the program path itself; the pointers into arguments stay valid because the
    // vector outlives the spawn.
    std::vector<char*> argv = {const_cast<char*>(FRESHSIGN_PROGRAM)};
    for (const std::string& argument : arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    // posix_spawn needs argv to end with a null pointer.
    argv.push_back(nullptr);
    ProgramRun run;
    pid_t pid = 0;
    if (posix_spawn(&pid, FRESHSIGN_PROGRAM, &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      // waitpid is retried while a signal interrupts it (EINTR).
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      // A run killed by a signal reports 128 plus the signal number, so SIGSEGV (11) shows as 139.
      run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = ReadRootFile("freshsign.out");
    run.err = ReadRootFile("freshsign.err");
    return run;
  }

  // Path of a file inside the publisher directory made in SetUp.
  std::string Publisher(const char* file) const { return m_publisher + "/" + file; }

  // Signs a new file under the root with the test publisher; answers its path.
  std::string SignedFile(const std::string& name, const std::string& content) {
    WriteRootFile(name, content);
    const std::string path = Root() + "/" + name;
    const ProgramRun run = Freshsign({"sign", "--cert", Publisher(platform::kTestPublisherFile),
                                      "--key", Publisher(platform::kTestPublisherKeyFile), path});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return path;
  }

  void TrustTestRoot() {
    // Copies the test root into the host root's trust folder, which verify consults when no
    // --trust is given.
    WriteRootFile("trust/test.pem", ReadFile(Publisher(platform::kTestRootFile)));
  }

  // Whole-file binary read; a file that cannot be opened gives an empty string.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }

 private:
  std::string m_publisher;
};

TEST_F(FreshsignTest, TestPublisherSignsFilesThatVerifyOnceItsRootIsTrusted) {
  for (const char* file :
       {platform::kTestRootFile, platform::kTestPublisherFile, platform::kTestPublisherKeyFile}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(Publisher(file))) << file;
  }
  const std::string path = SignedFile("setup.exe", "installer");

  // With no trusted root yet, verify exits 1 and prints the path and the failing code on stdout.
  ProgramRun run = Freshsign({"verify", path});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, path + ": CERT_E_UNTRUSTEDROOT (0x800B0109)\n");

  // A trust folder named on the command line replaces the host root's.
  WriteRootFile("elsewhere/root.pem", ReadFile(Publisher(platform::kTestRootFile)));
  run = Freshsign({"verify", "--trust", Root() + "/elsewhere", path});
  EXPECT_EQ(run.exitCode, 0) << run.out;

  TrustTestRoot();
  run = Freshsign({"verify", path});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(run.out, path + ": ERROR_SUCCESS (0x00000000)\n");
  // This folder never receives the test root, so the run fails although the host trust folder
  // holds it, showing that --trust replaces rather than adds.
  run = Freshsign({"verify", "--trust", Root() + "/windows", path});
  EXPECT_EQ(run.exitCode, 1) << run.out;

  run = Freshsign({"show", path});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The expected signature size comes from the signed file instead of a fixed number: the file
  // size less the 9 content bytes and 39 further bytes.
  const size_t signatureLength = ReadFile(path).size() - 9 - 39;
  EXPECT_EQ(run.out,
            "subject: CN=Freshline Test Publisher,O=Freshline test\n"
            "issuer: CN=Freshline Test Root,O=Freshline test\n"
            "content: 9 bytes\n"
            "signature: " +
                std::to_string(signatureLength) +
                " bytes\n"
                "certificates: 1\n");
}

// Each kind of bad input must give exit 1 and its own code on stdout.
TEST_F(FreshsignTest, VerifyNamesEachFailure) {
  TrustTestRoot();
  const std::string tampered = SignedFile("tampered.exe", "installer");
  std::string bytes = ReadFile(tampered);
  // Changing a byte after signing makes the content disagree with the signed digest.
  bytes[0] = 'X';
  WriteRootFile("tampered.exe", bytes);
  WriteRootFile("plain.exe", "plain");
  // A publisher certificate under trust/disallowed makes files it signed fail as not trusted,
  // though its root is trusted.
  WriteRootFile("trust/disallowed/publisher.pem",
                ReadFile(Publisher(platform::kTestPublisherFile)));
  const std::string refused = SignedFile("refused.exe", "installer");

  const std::vector<std::pair<std::string, std::string>> cases = {
      {Root() + "/plain.exe", "TRUST_E_NOSIGNATURE (0x800B0100)"},
      {tampered, "TRUST_E_BAD_DIGEST (0x80096010)"},
      {refused, "TRUST_E_SUBJECT_NOT_TRUSTED (0x800B0004)"},
      {Root() + "/missing.exe", "ERROR_FILE_NOT_FOUND (0x00000002)"},
  };
  for (const auto& [path, result] : cases) {
    const ProgramRun run = Freshsign({"verify", path});
    EXPECT_EQ(run.exitCode, 1) << path;
    EXPECT_EQ(run.out, path + ": " + result + "\n");
  }
}

// Validity periods are judged by the suite's clock: the test publisher is valid from
// 2000-01-01 for ten years from its making.
TEST_F(FreshsignTest, VerifyFollowsTheSuiteClock) {
  TrustTestRoot();
  const std::string path = SignedFile("setup.exe", "installer");
  // The test publisher's validity period starts 2000-01-01 and covers 2001; 1999 falls before it
  // and 2199 well past its ten years.
  const std::vector<std::pair<const char*, int>> cases = {
      {"2001-06-01 12:00:00", 0}, {"1999-12-31 00:00:00", 1}, {"2199-01-01 00:00:00", 1}};
  for (const auto& [now, exitCode] : cases) {
    ::setenv("FRESHLINE_NOW", now, 1);
    const ProgramRun run = Freshsign({"verify", path});
    EXPECT_EQ(run.exitCode, exitCode) << now << ": " << run.out;
    if (exitCode != 0) {
      // Both too early and too late are reported as CERT_E_EXPIRED.
      EXPECT_NE(run.out.find("CERT_E_EXPIRED"), std::string::npos) << run.out;
    }
  }
}

// Builds a three-level chain outside the test publisher to show that --chain carries intermediates
// and that strip undoes signing.
TEST_F(FreshsignTest, SignCarriesAChainAndStripRestoresTheFile) {
  TrustTestRoot();
  platform::CertificateProfile profile;
  // One hour either side of the real clock keeps the chain valid, as FRESHLINE_NOW is not set
  // here.
  profile.notBefore = platform::NowUnixSeconds() - 3600;
  profile.notAfter = platform::NowUnixSeconds() + 3600;
  profile.commonName = "Intermediate";
  profile.certificateAuthority = true;
  // The test root's key is gone: the intermediate comes from a root of this test.
  const platform::Result<platform::CertificateAndKey> otherRoot =
      platform::IssueCertificate(profile, nullptr);
  ASSERT_TRUE(otherRoot);
  const platform::Result<platform::CertificateAndKey> intermediate =
      platform::IssueCertificate(profile, &*otherRoot);
  ASSERT_TRUE(intermediate);
  // The same profile is reused, so the publisher shares the intermediate's validity window and
  // only the name and CA flag change.
  profile.commonName = "Chained Publisher";
  profile.certificateAuthority = false;
  const platform::Result<platform::CertificateAndKey> publisher =
      platform::IssueCertificate(profile, &*intermediate);
  ASSERT_TRUE(publisher);
  WriteRootFile("chain/intermediate.pem", intermediate->certificatePem);
  WriteRootFile("chain/publisher.pem", publisher->certificatePem);
  WriteRootFile("chain/publisher.key", publisher->privateKeyPem);
  WriteRootFile("trust/other-root.pem", otherRoot->certificatePem);
  WriteRootFile("program.exe", "program bytes");
  const std::string input = Root() + "/program.exe", output = Root() + "/program-signed.exe";

  ProgramRun run = Freshsign({"sign", "--cert", Root() + "/chain/publisher.pem", "--key",
                              Root() + "/chain/publisher.key", "-o", output, input});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, output + ": signed\n");
  // Without --chain only the publisher certificate is carried, and the intermediate is not in the
  // trust folder, so no path to the root is found.
  EXPECT_EQ(Freshsign({"verify", output}).exitCode, 1) << "the intermediate is not carried";

  run = Freshsign({"sign", "--cert", Root() + "/chain/publisher.pem", "--key",
                   Root() + "/chain/publisher.key", "--chain", Root() + "/chain/intermediate.pem",
                   "-o", output, input});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Freshsign({"verify", output}).exitCode, 0);
  // The signature now holds the publisher and the intermediate.
  EXPECT_NE(Freshsign({"show", output}).out.find("certificates: 2\n"), std::string::npos);
  // With -o the signed result goes to output and input keeps its bytes.
  EXPECT_EQ(ReadFile(input), "program bytes") << "the input is left alone";

  // Stripping restores the exact unsigned bytes; a second strip has no signature to remove and
  // fails.
  run = Freshsign({"strip", output});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadFile(output), "program bytes");
  run = Freshsign({"strip", output});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("carries no signature"), std::string::npos) << run.err;
}

// Each failed sign must exit 1, name its cause on stderr and leave keep.exe as it was.
TEST_F(FreshsignTest, SignFailuresLeaveTheFileAlone) {
  WriteRootFile("keep.exe", "unchanged");
  const std::string path = Root() + "/keep.exe";
  const std::string cert = Publisher(platform::kTestPublisherFile);
  const std::string key = Publisher(platform::kTestPublisherKeyFile);
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"sign", "--cert", Root() + "/none.pem", "--key", key, path}, "cannot read"},
      {{"sign", "--cert", cert, "--key", cert, path}, "no readable private key"},
      {{"sign", "--cert", key, "--key", key, path}, "holds no certificate"},
      {{"sign", "--cert", cert, "--key", key, Root() + "/none.exe"}, "failed to open"},
  };
  for (const auto& [arguments, message] : cases) {
    const ProgramRun run = Freshsign(arguments);
    EXPECT_EQ(run.exitCode, 1) << message;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(path), "unchanged") << message;
  }
}

// Every usage error exits 2, prints nothing on stdout and starts stderr with the message followed
// by the usage text.
TEST_F(FreshsignTest, BadCommandLinesShowTheUsage) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "no command"},
      {{"seal", "file"}, "unknown command \"seal\""},
      {{"verify", "--cert", "x", "file"}, "unknown option \"--cert\" for verify"},
      {{"verify", "file", "--trust"}, "option --trust needs a value"},
      {{"verify", "a", "b"}, "more than one operand: \"b\""},
      {{"show"}, "show needs a file"},
      {{"make-test-publisher"}, "make-test-publisher needs a directory"},
      {{"sign", "--cert", "c", "file"}, "sign needs --cert and --key"},
      {{"sign", "-o", "a", "-o", "b", "file"}, "option -o given twice"},
  };
  for (const auto& [arguments, message] : cases) {
    const ProgramRun run = Freshsign(arguments);
    EXPECT_EQ(run.exitCode, 2) << message;
    // rfind from position 0 returns 0 only when err starts with the given prefix.
    EXPECT_EQ(run.err.rfind("freshsign: " + message + "\nusage: freshsign sign", 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // --help is not an error: it exits 0 and prints the usage on stdout.
  const ProgramRun help = Freshsign({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("usage: freshsign sign", 0), 0u) << help.out;
}

}  // namespace
