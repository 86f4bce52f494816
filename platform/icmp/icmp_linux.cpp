/*
 * Sends one ICMP echo request and waits for the reply that answers it. IcmpSendEcho opens an
 * IcmpSocket, builds the 8-byte echo header with an identifier and a fresh sequence number, sets
 * the checksum and sends it. It then polls until the deadline and passes each message to
 * ParseReply. ParseReply strips the IP header on a raw socket and checks the reply against the
 * request. Messages that do not match are dropped and the wait resumes.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/icmp/icmp.h"
#include "platform/win_codes.h"

namespace platform {
namespace {

constexpr uint8_t kEchoRequest = 8;
constexpr uint8_t kEchoReply = 0;
constexpr size_t kIcmpHeaderSize = 8;
constexpr size_t kMaxPayload = 65000;

// Sequence numbers of this process's requests, so a late reply to an earlier ping is not
// taken for the answer to this one.
std::atomic<uint16_t> g_nextSequence{1};

int32_t WinErrorOf(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOMEM:
    case ENOBUFS:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_INVALID_FUNCTION;
  }
}

uint16_t InternetChecksum(const std::vector<uint8_t>& bytes) {
  uint32_t sum = 0;
  // Sums big-endian 16-bit words, pads an odd last byte as the high half, folds carries back in
  // and complements. For 08 00 00 00 12 34 00 01 the sum is 0x1A35 and the checksum is 0xE5CA.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) sum += (bytes[i] << 8) | bytes[i + 1];
  if (bytes.size() % 2 != 0) sum += bytes.back() << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

class IcmpSocket {
 public:
  // The unprivileged datagram kind first; the raw kind where the kernel refuses it.
  IcmpSocket() {
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (m_fd < 0) {
      m_fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
      m_raw = true;
    }
    // Only the datagram kind asks for the TTL as control data; a raw socket reads it from the IP
    // header.
    if (m_fd >= 0 && !m_raw) {
      int on = 1;
      setsockopt(m_fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
    }
  }
  ~IcmpSocket() {
    if (m_fd >= 0) close(m_fd);
  }
  IcmpSocket(const IcmpSocket&) = delete;
  IcmpSocket& operator=(const IcmpSocket&) = delete;

  int Fd() const { return m_fd; }
  bool Raw() const { return m_raw; }

 private:
  int m_fd = -1;
  bool m_raw = false;
};

struct ParsedReply {
  bool matches = false;
  uint8_t ttl = 0;
};

// A datagram socket hands over the ICMP message alone (the kernel matched the identifier;
// the TTL comes as control data), a raw socket the whole IP packet.
ParsedReply ParseReply(const uint8_t* data, size_t size, bool raw, uint16_t identifier,
                       uint16_t sequence, uint8_t controlTtl) {
  ParsedReply parsed;
  parsed.ttl = controlTtl;
  if (raw) {
    if (size < 20) return parsed;
    // The low nibble counts 32-bit words, so 0x45 gives a 20-byte header; byte 8 of that header is
    // the TTL.
    size_t headerSize = static_cast<size_t>(data[0] & 0x0F) * 4;
    if (headerSize < 20 || size < headerSize + kIcmpHeaderSize) return parsed;
    parsed.ttl = data[8];
    data += headerSize;
    size -= headerSize;
  }
  if (size < kIcmpHeaderSize || data[0] != kEchoReply || data[1] != 0) return parsed;
  uint16_t replyIdentifier = static_cast<uint16_t>((data[4] << 8) | data[5]);
  uint16_t replySequence = static_cast<uint16_t>((data[6] << 8) | data[7]);
  // The identifier is compared only on a raw socket.
  parsed.matches = replySequence == sequence && (!raw || replyIdentifier == identifier);
  return parsed;
}

uint8_t TtlFromControl(msghdr* message) {
  for (cmsghdr* c = CMSG_FIRSTHDR(message); c != nullptr; c = CMSG_NXTHDR(message, c)) {
    // CMSG_LEN(1) makes sure at least one data byte is present; at most sizeof(int) bytes are
    // copied.
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL && c->cmsg_len >= CMSG_LEN(1)) {
      int ttl = 0;
      std::memcpy(&ttl, CMSG_DATA(c), std::min<size_t>(sizeof ttl, c->cmsg_len - CMSG_LEN(0)));
      return static_cast<uint8_t>(ttl);
    }
  }
  return 0;
}

}  // namespace

bool ParseDottedIpv4(std::string_view text, uint32_t* networkOrderAddress) {
  // The copy gives inet_pton the null-terminated string it needs.
  std::string copy(text);
  in_addr parsed{};
  if (copy.empty() || inet_pton(AF_INET, copy.c_str(), &parsed) != 1) return false;
  *networkOrderAddress = parsed.s_addr;
  return true;
}

Result<IcmpEchoReply> IcmpSendEcho(uint32_t address, std::span<const uint8_t> payload,
                                   uint32_t timeoutMs) {
  if (timeoutMs == 0 || payload.size() > kMaxPayload) {
    return MakeError(ERROR_INVALID_PARAMETER, "IcmpSendEcho: bad time-out or payload");
  }
  IcmpSocket sock;
  if (sock.Fd() < 0) return MakeError(WinErrorOf(errno), "IcmpSendEcho: no ICMP socket");

  // getpid is cut to 16 bits, the width of the identifier field.
  const uint16_t identifier = static_cast<uint16_t>(getpid());
  // fetch_add gives concurrent callers different numbers; the counter wraps after 65535.
  const uint16_t sequence = g_nextSequence.fetch_add(1);
  std::vector<uint8_t> request(kIcmpHeaderSize);
  request[0] = kEchoRequest;
  request[4] = static_cast<uint8_t>(identifier >> 8);
  request[5] = static_cast<uint8_t>(identifier);
  request[6] = static_cast<uint8_t>(sequence >> 8);
  request[7] = static_cast<uint8_t>(sequence);
  request.insert(request.end(), payload.begin(), payload.end());
  // Bytes 2 and 3 are still zero here, and the checksum must be computed over a zeroed checksum
  // field.
  uint16_t checksum = InternetChecksum(request);
  request[2] = static_cast<uint8_t>(checksum >> 8);
  request[3] = static_cast<uint8_t>(checksum);

  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = address;
  const uint64_t sentAt = GetTickCount64();
  if (sendto(sock.Fd(), request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&target),
             sizeof target) < 0) {
    return MakeError(WinErrorOf(errno), "IcmpSendEcho: send failed");
  }

  const auto deadline = std::chrono::steady_clock::now() + RealDuration(timeoutMs);
  // Room for the largest payload plus the IP and ICMP headers of a raw reply.
  std::vector<uint8_t> buffer(kMaxPayload + 128);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{sock.Fd(), POLLIN, 0};
    // A poll time-out, or an error other than EINTR, ends the wait with ERROR_TIMEOUT.
    int polled = poll(&ready, 1, static_cast<int>(std::max<int64_t>(left.count(), 1)));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;

    sockaddr_in source{};
    iovec piece{buffer.data(), buffer.size()};
    alignas(cmsghdr) char control[64];
    msghdr message{};
    message.msg_name = &source;
    message.msg_namelen = sizeof source;
    message.msg_iov = &piece;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t received = recvmsg(sock.Fd(), &message, 0);
    if (received < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return MakeError(WinErrorOf(errno), "IcmpSendEcho: receive failed");
    }
    ParsedReply parsed = ParseReply(buffer.data(), static_cast<size_t>(received), sock.Raw(),
                                    identifier, sequence, TtlFromControl(&message));
    if (!parsed.matches) continue;  // another process's ping, or an older request
    IcmpEchoReply reply;
    reply.address = source.sin_addr.s_addr;
    reply.roundTripTime = static_cast<uint32_t>(GetTickCount64() - sentAt);
    reply.timeToLive = parsed.ttl;
    return reply;
  }
  return MakeError(ERROR_TIMEOUT, "IcmpSendEcho: no reply");
}

}  // namespace platform
