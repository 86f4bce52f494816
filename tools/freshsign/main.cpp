// freshsign: signs files for publishers, the reference site and the tests, and checks them
// the way the suite does before it starts a downloaded program.
//
//   freshsign sign --cert CERT --key KEY [--chain PEM] FILE [-o OUT]
//   freshsign verify [--trust DIR] FILE
//   freshsign show FILE
//   freshsign strip FILE [-o OUT]
//   freshsign make-test-publisher DIR
//
// Exit codes: 0 done (for verify: trusted), 1 failed (for verify: not trusted), 2 bad usage.
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/paths/paths.h"
#include "platform/trust/certificate_issuer.h"
#include "platform/trust/trust.h"
#include "platform/win_codes.h"

namespace {

// Exit codes for success, failure or an untrusted file, and bad usage.
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: freshsign sign --cert CERT --key KEY [--chain PEM] FILE [-o OUT]\n"
    "       freshsign verify [--trust DIR] FILE\n"
    "       freshsign show FILE\n"
    "       freshsign strip FILE [-o OUT]\n"
    "       freshsign make-test-publisher DIR\n"
    "CERT, KEY and PEM are PEM files; the key must not be encrypted. OUT defaults to FILE.\n"
    "verify uses the host root's trust folder unless --trust names another.\n";

// One command line: the command, its options with their values, and its one operand.
struct Invocation {
  // The first argument, checked against the keys of CommandOptions.
  std::string command;
  // Keyed by the option exactly as typed; each key can appear only once.
  std::map<std::string, std::string> options;
  // The single argument that is not an option or an option's value.
  std::string operand;
};

// The options each command takes (all of them take a value).
const std::map<std::string, std::set<std::string>>& CommandOptions() {
  // Built once. Its keys are also the list of commands that Parse accepts.
  static const std::map<std::string, std::set<std::string>> commands = {
      {"sign", {"--cert", "--key", "--chain", "-o"}},
      {"verify", {"--trust"}},
      {"show", {}},
      {"strip", {"-o"}},
      {"make-test-publisher", {}},
  };
  return commands;
}

int UsageError(const std::string& message) {
  // Usage errors print the message followed by the full usage text; other failures print only the
  // message.
  std::fprintf(stderr, "freshsign: %s\n%s", message.c_str(), kUsage);
  return kExitUsage;
}

int Failure(const std::string& message) {
  std::fprintf(stderr, "freshsign: %s\n", message.c_str());
  return kExitFailed;
}

// The parsed command line, or the usage error's message.
std::optional<Invocation> Parse(const std::vector<std::string>& arguments, std::string* error) {
  if (arguments.empty()) {
    *error = "no command";
    return std::nullopt;
  }
  Invocation invocation;
  invocation.command = arguments[0];
  const auto command = CommandOptions().find(invocation.command);
  if (command == CommandOptions().end()) {
    *error = "unknown command \"" + invocation.command + "\"";
    return std::nullopt;
  }
  bool hasOperand = false;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // "-" on its own is taken as an operand, so any longer argument starting with '-' must be an
    // option this command knows.
    if (argument.size() > 1 && argument[0] == '-') {
      if (!command->second.count(argument)) {
        *error = "unknown option \"" + argument + "\" for " + invocation.command;
        return std::nullopt;
      }
      if (i + 1 == arguments.size()) {
        *error = "option " + argument + " needs a value";
        return std::nullopt;
      }
      // ++i takes the next argument as the value even when it starts with '-'. A repeated option
      // is refused instead of overwriting the first.
      if (!invocation.options.emplace(argument, arguments[++i]).second) {
        *error = "option " + argument + " given twice";
        return std::nullopt;
      }
    } else if (hasOperand) {
      *error = "more than one operand: \"" + argument + "\"";
      return std::nullopt;
    } else {
      invocation.operand = argument;
      hasOperand = true;
    }
  }
  // Every command needs exactly one operand.
  if (!hasOperand) {
    *error = invocation.command + " needs " +
             (invocation.command == "make-test-publisher" ? "a directory" : "a file");
    return std::nullopt;
  }
  return invocation;
}

std::optional<std::string> ReadTextFile(const std::string& path) {
  // The path goes through ResolvePath before it is opened, and binary mode keeps the PEM bytes
  // exactly as stored.
  std::ifstream file(platform::ResolvePath(path), std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string OptionOr(const Invocation& invocation, const std::string& name,
                     const std::string& fallback) {
  const auto found = invocation.options.find(name);
  return found == invocation.options.end() ? fallback : found->second;
}

int Sign(const Invocation& invocation) {
  if (!invocation.options.count("--cert") || !invocation.options.count("--key")) {
    return UsageError("sign needs --cert and --key");
  }
  platform::SigningIdentity identity;
  // Pairs each option with the identity field it fills. An absent option is skipped; after the
  // check above, only --chain can be absent.
  for (const auto& [option, text] :
       {std::pair{"--cert", &identity.certificatePem}, std::pair{"--key", &identity.privateKeyPem},
        std::pair{"--chain", &identity.chainPem}}) {
    if (!invocation.options.count(option)) continue;
    const std::string& path = invocation.options.at(option);
    std::optional<std::string> content = ReadTextFile(path);
    // The first file that cannot be read stops the command before anything is signed.
    if (!content) return Failure("cannot read " + path);
    *text = std::move(*content);
  }
  // Without -o the file is signed in place.
  const std::string output = OptionOr(invocation, "-o", invocation.operand);
  const platform::Status signedFile = platform::SignFile(invocation.operand, output, identity);
  if (!signedFile) return Failure(signedFile.error().context);
  std::printf("%s: signed\n", output.c_str());
  return kExitDone;
}

int Verify(const Invocation& invocation) {
  // Uses the host root's trust folder unless --trust is given.
  const std::string trust = OptionOr(invocation, "--trust", platform::TrustDirectory());
  const int32_t result = platform::VerifyFileTrust(invocation.operand, trust);
  const char* name = platform::TrustResultName(result);
  // Prints the result name, or "error" when the name is empty, with the code as eight upper-case
  // hex digits.
  std::printf("%s: %s (0x%08" PRIX32 ")\n", invocation.operand.c_str(), *name ? name : "error",
              static_cast<uint32_t>(result));
  // Only ERROR_SUCCESS counts as trusted; every other result exits 1.
  return result == platform::ERROR_SUCCESS ? kExitDone : kExitFailed;
}

int Show(const Invocation& invocation) {
  const platform::Result<platform::SignatureInfo> info =
      platform::ReadSignatureInfo(invocation.operand);
  if (!info) return Failure(info.error().context);
  std::printf("subject: %s\nissuer: %s\ncontent: %" PRIu64 " bytes\nsignature: %" PRIu64
              " bytes\ncertificates: %d\n",
              info->signerSubject.c_str(), info->signerIssuer.c_str(), info->contentLength,
              info->signatureLength, info->certificateCount);
  return kExitDone;
}

int Strip(const Invocation& invocation) {
  const std::string output = OptionOr(invocation, "-o", invocation.operand);
  const platform::Status stripped = platform::StripSignature(invocation.operand, output);
  if (!stripped) return Failure(stripped.error().context);
  std::printf("%s: signature removed\n", output.c_str());
  return kExitDone;
}

int MakeTestPublisher(const Invocation& invocation) {
  const platform::Status made = platform::MakeTestPublisher(invocation.operand);
  if (!made) return Failure(made.error().context);
  // On success, lists the three files written into the directory.
  for (const char* file :
       {platform::kTestRootFile, platform::kTestPublisherFile, platform::kTestPublisherKeyFile}) {
    std::printf("%s/%s\n", invocation.operand.c_str(), file);
  }
  return kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  // Help is given only when it is the sole argument; anywhere else, "--help" is refused by Parse
  // as an unknown command.
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "help")) {
    std::fputs(kUsage, stdout);
    return kExitDone;
  }
  std::string error;
  const std::optional<Invocation> invocation = Parse(arguments, &error);
  if (!invocation) return UsageError(error);
  if (invocation->command == "sign") return Sign(*invocation);
  if (invocation->command == "verify") return Verify(*invocation);
  if (invocation->command == "show") return Show(*invocation);
  if (invocation->command == "strip") return Strip(*invocation);
  // Parse accepts only the five commands in CommandOptions, so the one left here is
  // make-test-publisher.
  return MakeTestPublisher(*invocation);
}
