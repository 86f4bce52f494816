/*
 * Signs a file as a test publisher kept under the given root. The first call in a root creates the
 * publisher there and copies its root certificate into the platform trust directory as root.pem.
 * Later calls reuse the files on disk. The signed output is then given owner read, write and run
 * permission.
 */
#include "engine/tests/test_publisher.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/paths/paths.h"
#include "platform/trust/certificate_issuer.h"
#include "platform/trust/trust.h"

namespace engine::testing {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

bool SignWithTestPublisher(const std::string& root, const std::string& input,
                           const std::string& output) {
  const std::string publisher = root + "/publisher";
  // Only the directory's existence is checked, so once it exists neither the publisher nor the
  // trust-store copy is made again.
  if (!fs::exists(publisher)) {
    if (!platform::MakeTestPublisher(publisher)) return false;
    std::error_code error;
    fs::create_directories(platform::TrustDirectory(), error);
    if (!fs::copy_file(publisher + "/" + platform::kTestRootFile,
                       platform::TrustDirectory() + "/root.pem", error)) {
      return false;
    }
  }
  const platform::SigningIdentity identity{
      ReadFile(publisher + "/" + platform::kTestPublisherFile),
      ReadFile(publisher + "/" + platform::kTestPublisherKeyFile), ""};
  if (!platform::SignFile(input, output, identity)) return false;
  std::error_code error;
  // Replaces every permission bit with the owner's three; a failure here makes the call return
  // false.
  fs::permissions(output, fs::perms::owner_all, fs::perm_options::replace, error);
  return !error;
}

}  // namespace engine::testing
