#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/msgloop/message_receiver.h"
#include "platform/msgloop/message_socket.h"
#include "platform/msgloop/message_wire.h"

namespace platform {
namespace {

// Only processes of this user or the superuser may post here; the directory's mode keeps
// others out already, and this check holds even for a socket handed on some other way.
bool SenderAdmitted(msghdr* header) {
  for (cmsghdr* control = CMSG_FIRSTHDR(header); control; control = CMSG_NXTHDR(header, control)) {
    if (control->cmsg_level != SOL_SOCKET || control->cmsg_type != SCM_CREDENTIALS ||
        control->cmsg_len < CMSG_LEN(sizeof(ucred))) {
      continue;
    }
    ucred credentials;
    std::copy_n(CMSG_DATA(control), sizeof credentials,
                reinterpret_cast<unsigned char*>(&credentials));
    return credentials.uid == 0 || credentials.uid == ::geteuid();
  }
  return false;
}

}  // namespace

std::unique_ptr<MessageReceiver> MessageReceiver::Bind(const std::string& root, uint32_t threadId) {
  const std::string directory = MessageSocketDirectory(root);
  const std::string name = MessageSocketName(static_cast<uint32_t>(::getpid()), threadId);
  const int fd = BindMessageSocket(directory, name);
  if (fd < 0) return nullptr;
  return std::unique_ptr<MessageReceiver>(new MessageReceiver(fd, root, directory + "/" + name));
}

MessageReceiver::MessageReceiver(int fd, std::string root, std::string path)
    : m_fd(fd), m_root(std::move(root)), m_path(std::move(path)), m_buffer(kMaxDatagramSize) {}

MessageReceiver::~MessageReceiver() {
  ::close(m_fd);
  ::unlink(m_path.c_str());
}

bool MessageReceiver::Receive(std::vector<MSG>* messages) {
  alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(ucred))];
  iovec data{m_buffer.data(), m_buffer.size()};
  msghdr header{};
  header.msg_iov = &data;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  ssize_t got;
  do {
    got = ::recvmsg(m_fd, &header, MSG_DONTWAIT | MSG_TRUNC | MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return false;
  const bool whole = (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0 &&
                     static_cast<size_t>(got) <= m_buffer.size();
  if (whole && SenderAdmitted(&header)) {
    DecodeDatagram(std::span<const uint8_t>(m_buffer.data(), static_cast<size_t>(got)), messages);
  }
  return true;
}

}  // namespace platform
