/*
 * Decides whether a window can be opened by connecting to the display server and closing the
 * connection at once, without sending anything. DisplayReachable picks the check from the platform
 * name in the values it is given, so it reads no environment itself; CurrentDisplayEnvironment
 * supplies the real ones. The X11 and Wayland checks turn those values into a socket path or a
 * host and port, and a value they cannot use gives false, not an error.
 */
#include "platform/display.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace kalidor {
namespace {

constexpr int kX11BasePort = 6000;
constexpr int kConnectTimeoutMs = 2000;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Closes the socket however the probe ends.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Connects to a local socket; `abstractName` puts it in Linux's abstract
// namespace (where X servers listen first).
bool UnixSocketAccepts(const std::string& path, bool abstractName) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::size_t offset = abstractName ? 1 : 0;
  // The strict limit leaves a zero byte after a path. An abstract name instead starts at index 1,
  // behind the zero byte that marks it as abstract.
  if (path.empty() || path.size() + offset >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.fd() < 0) return false;
  // The exact length matters for an abstract name, where trailing zero bytes would count as part
  // of the name. With offset 1, "/tmp/.X11-unix/X0" adds 1 + 17 bytes to the offset of sun_path.
  auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
  return connect(socket.fd(), reinterpret_cast<sockaddr*>(&address), length) == 0;
}

// Connects to host:port within the time limit.
bool TcpAccepts(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool accepted = false;
  for (addrinfo* at = found; at != nullptr && !accepted; at = at->ai_next) {
    Socket socket(
        ::socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol));
    if (socket.fd() < 0) continue;
    if (connect(socket.fd(), at->ai_addr, at->ai_addrlen) == 0) {
      accepted = true;
      break;
    }
    // A non-blocking connect normally reports EINPROGRESS and finishes later; another error moves
    // on to the next address. The wait below applies to each address separately.
    if (errno != EINPROGRESS) continue;
    pollfd waiting{socket.fd(), POLLOUT, 0};
    if (poll(&waiting, 1, kConnectTimeoutMs) != 1) continue;
    int error = 0;
    socklen_t size = sizeof(error);
    // A refused connection also ends the poll, so only SO_ERROR tells whether the connect
    // succeeded.
    accepted = getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
  freeaddrinfo(found);
  return accepted;
}

// DISPLAY is [host]:number[.screen]; no host (or "unix") means the local socket.
bool X11Reachable(const std::string& display) {
  // The last colon separates the number, so a host may contain colons itself. "localhost:10.0"
  // gives host "localhost", number "10" and port 6010.
  auto colon = display.rfind(':');
  if (colon == std::string::npos || colon + 1 >= display.size()) return false;
  std::string host = display.substr(0, colon);
  std::string rest = display.substr(colon + 1);
  std::string number = rest.substr(0, rest.find('.'));
  // Digits only, and at most five of them, so that stoi below can neither throw nor overflow.
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos ||
      number.size() > 5) {
    return false;
  }
  if (host.empty() || host == "unix") {
    std::string path = "/tmp/.X11-unix/X" + number;
    return UnixSocketAccepts(path, true) || UnixSocketAccepts(path, false);
  }
  return TcpAccepts(host, kX11BasePort + std::stoi(number));
}

bool WaylandReachable(const DisplayEnvironment& environment) {
  const std::string& name = environment.waylandDisplay;
  if (name.empty()) return false;
  if (name.front() == '/') return UnixSocketAccepts(name, false);
  if (environment.runtimeDir.empty()) return false;
  return UnixSocketAccepts(environment.runtimeDir + "/" + name, false);
}

// The platforms that draw without a display server.
bool NeedsNoServer(const std::string& platform) {
  // Matching the beginning also accepts a name with options after it, such as "vnc:size=800x600".
  for (const char* name : {"offscreen", "minimal", "vnc", "linuxfb", "eglfs", "vkkhrdisplay"}) {
    if (platform.rfind(name, 0) == 0) return true;
  }
  return false;
}

}  // namespace

DisplayEnvironment CurrentDisplayEnvironment() {
  return {Env("QT_QPA_PLATFORM"), Env("DISPLAY"), Env("WAYLAND_DISPLAY"), Env("XDG_RUNTIME_DIR")};
}

bool DisplayReachable(const DisplayEnvironment& environment) {
  const std::string& platform = environment.qtPlatform;
  if (NeedsNoServer(platform)) return true;
  if (platform.rfind("xcb", 0) == 0) return X11Reachable(environment.display);
  if (platform.rfind("wayland", 0) == 0) return WaylandReachable(environment);
  // Unnamed, the toolkit draws on X11 (on a Wayland desktop through its X
  // server): a Wayland socket alone would end the process at the start.
  return X11Reachable(environment.display);
}

}  // namespace kalidor
