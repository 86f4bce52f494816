// SignWithTestPublisher: signs files as a publisher that the host root's trust store trusts,
// for the tests of the automatic start of downloaded files.
#pragma once

#include <string>

namespace engine::testing {

// Signs `input` into `output` (owner may run it). The first call in a host root makes a test
// publisher under <root>/publisher and installs its root certificate into the trust store.
bool SignWithTestPublisher(const std::string& root, const std::string& input,
                           const std::string& output);

}  // namespace engine::testing
