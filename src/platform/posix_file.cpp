#include "platform/posix_file.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace kalidor {

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

int UniqueFd::CloseChecked() {
  int fd = fd_;
  fd_ = -1;
  return close(fd) == 0 ? 0 : errno;
}

int WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

std::string TempPathBeside(const std::string& nativeTarget) {
  static std::atomic<unsigned> counter{0};
  auto slash = nativeTarget.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : nativeTarget.substr(0, slash + 1);
  return folder + ".kalidor-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp";
}

}  // namespace kalidor
