#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/msgloop/message_receiver.h"
#include "platform/msgloop/message_socket.h"
#include "platform/msgloop/message_wire.h"

namespace platform {
namespace {

// Only processes of this user or the superuser may post here. Everyone may send to the
// socket, so this check of the sender's credentials is what keeps the others out.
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

// The buffers of one datagram of a read.
struct MessageReceiver::Slot {
  std::vector<uint8_t> data = std::vector<uint8_t>(kMaxDatagramSize);
  alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(ucred))];
};

std::unique_ptr<MessageReceiver> MessageReceiver::Bind(const std::string& root, uint32_t threadId) {
  const std::string directory = MessageSocketDirectory(root, static_cast<uint32_t>(::geteuid()));
  const std::string name = MessageSocketName(static_cast<uint32_t>(::getpid()), threadId);
  const int fd = BindMessageSocket(root, name);
  if (fd < 0) return nullptr;
  return std::unique_ptr<MessageReceiver>(new MessageReceiver(fd, root, directory + "/" + name));
}

MessageReceiver::MessageReceiver(int fd, std::string root, std::string path)
    : m_fd(fd), m_root(std::move(root)), m_path(std::move(path)), m_slots(kDatagramsPerReceive) {}

MessageReceiver::~MessageReceiver() {
  ::close(m_fd);
  ::unlink(m_path.c_str());
}

size_t MessageReceiver::Receive(std::vector<MSG>* messages) {
  iovec vectors[kDatagramsPerReceive];
  mmsghdr headers[kDatagramsPerReceive] = {};
  for (size_t i = 0; i < kDatagramsPerReceive; ++i) {
    vectors[i] = iovec{m_slots[i].data.data(), m_slots[i].data.size()};
    msghdr& header = headers[i].msg_hdr;
    header.msg_iov = &vectors[i];
    header.msg_iovlen = 1;
    header.msg_control = m_slots[i].control;
    header.msg_controllen = sizeof m_slots[i].control;
  }
  int got;
  do {
    got = ::recvmmsg(m_fd, headers, kDatagramsPerReceive, MSG_DONTWAIT | MSG_CMSG_CLOEXEC, nullptr);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return 0;
  for (size_t i = 0; i < static_cast<size_t>(got); ++i) {
    msghdr& header = headers[i].msg_hdr;
    // A datagram longer than the buffer is cut short (MSG_TRUNC) and no well-formed one.
    const bool whole = (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0;
    if (whole && SenderAdmitted(&header)) {
      DecodeDatagram(std::span<const uint8_t>(m_slots[i].data.data(), headers[i].msg_len),
                     messages);
    }
  }
  return static_cast<size_t>(got);
}

}  // namespace platform
