// Whether a display can be reached: the choice between window and console.
#include "platform/display.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "test_util.h"

namespace kalidor {
namespace {

using testing::TempFolder;

// A TCP listener on 127.0.0.1 at the port of some X display number, as an
// X server reached over the network (ssh forwarding) listens.
class FakeX11Listener {
 public:
  // Takes the first display number from 90 to 189 whose port, 6000 plus the number, can be bound:
  // display 90 is port 6090. If all are taken, both fields stay -1.
  FakeX11Listener() {
    for (int number = 90; number < 190 && displayNumber_ < 0; ++number) {
      fd_ = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<std::uint16_t>(6000 + number));
      // No accept is needed, since the system completes connections to a listening socket by
      // itself.
      if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
          listen(fd_, 1) == 0) {
        displayNumber_ = number;
      } else {
        close(fd_);
        fd_ = -1;
      }
    }
  }
  ~FakeX11Listener() {
    if (fd_ >= 0) close(fd_);
  }
  // Negative when no port was free; check it before building a display name.
  int displayNumber() const { return displayNumber_; }

 private:
  int fd_ = -1;
  int displayNumber_ = -1;
};

TEST(DisplayTest, NoDisplayNamedMeansNoWindow) {
  EXPECT_FALSE(DisplayReachable({}));
  // A runtime folder alone names no display. The four values are the platform, the X display, the
  // Wayland display and the runtime folder.
  EXPECT_FALSE(DisplayReachable({"", "", "", "/nonexistent-run"}));
}

TEST(DisplayTest, PlatformsWithoutAServerAlwaysDraw) {
  // The last entry carries options after a colon, which must not hide the platform's name.
  for (const char* platform : {"offscreen", "minimal", "vnc:size=800x600"}) {
    EXPECT_TRUE(DisplayReachable({platform, "", "", ""})) << platform;
  }
}

TEST(DisplayTest, DisplaysThatNothingListensOnAreNotReachable) {
  // Well-formed names without a listener stand beside names with no usable number. The last one
  // means TCP port 6000 + 59000 = 65000, which is still in range.
  const char* displays[] = {":65000", "unix:65001.0", "garbage", ":", ":x1", "127.0.0.1:59000"};
  for (const char* display : displays) {
    EXPECT_FALSE(DisplayReachable({"", display, "", ""})) << display;
    EXPECT_FALSE(DisplayReachable({"xcb", display, "", ""})) << display;
  }
  EXPECT_FALSE(DisplayReachable({"", "", "wayland-77", "/nonexistent-run"}));
}

TEST(DisplayTest, AWaylandSocketCountsOnlyWhenWaylandIsNamed) {
  TempFolder temp;
  std::string socketPath = temp.Native("wayland-9");
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, so that a zero byte from the cleared address remains after the copied path.
  ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
  std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  // Drops the last character, the folder's closing slash, to give the runtime folder in its usual
  // form.
  std::string runtime = temp.native().substr(0, temp.native().size() - 1);
  // A bare socket name is looked up in the runtime folder; the absolute path in the next check
  // works without one.
  EXPECT_TRUE(DisplayReachable({"wayland", "", "wayland-9", runtime}));
  EXPECT_TRUE(DisplayReachable({"wayland", "", socketPath, ""}));
  // Unnamed, the window would go to X11, where nothing listens.
  EXPECT_FALSE(DisplayReachable({"", "", "wayland-9", runtime}));
  close(listener);
}

TEST(DisplayTest, AnX11ServerOverTcpIsReachable) {
  FakeX11Listener listener;
  // A machine with all hundred ports in use says nothing about DisplayReachable, so the test is
  // skipped, not failed.
  if (listener.displayNumber() < 0) GTEST_SKIP() << "no free port for a fake display";
  std::string display = "127.0.0.1:" + std::to_string(listener.displayNumber()) + ".0";
  EXPECT_TRUE(DisplayReachable({"", display, "", ""}));
  EXPECT_TRUE(DisplayReachable({"xcb", display, "", ""}));
  // A Wayland platform named explicitly does not look at DISPLAY.
  EXPECT_FALSE(DisplayReachable({"wayland", display, "", ""}));
}

}  // namespace
}  // namespace kalidor
