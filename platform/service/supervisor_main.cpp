// freshline-supervisor: runs one service where systemd does not (supervisor.h).
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/service/supervisor.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  // Detached from its starter's session, so that its end or its terminal does not end us.
  ::setsid();
  platform::service_detail::SupervisorRequest request{argv[1], argv[2], argv[3],
                                                      std::atoi(argv[4])};
  platform::service_detail::Supervisor supervisor(std::move(request));
  return supervisor.Run();
}
