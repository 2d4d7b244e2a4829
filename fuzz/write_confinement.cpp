#include "write_confinement.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kalidor::fuzzing {
namespace {

// Rights of later kernel versions, named here when the system headers are older.
constexpr std::uint64_t kRefer = 1ULL << 13;     // Landlock version 2
constexpr std::uint64_t kTruncate = 1ULL << 14;  // Landlock version 3

[[noreturn]] void Refuse(const std::string& what) {
  std::fprintf(stderr, "cannot confine the writes of the fuzzer (%s: %s); not fuzzing without it\n",
               what.c_str(), std::strerror(errno));
  std::exit(1);
}

// Every right that changes the file system, as far as the running kernel knows it.
std::uint64_t WriteRights(long version) {
  std::uint64_t rights = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                         LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                         LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                         LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                         LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
  if (version >= 2) rights |= kRefer;
  if (version >= 3) rights |= kTruncate;
  return rights;
}

void Allow(int ruleset, const std::string& path, std::uint64_t rights) {
  int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) Refuse("open " + path);
  landlock_path_beneath_attr rule{};
  rule.allowed_access = rights;
  rule.parent_fd = fd;
  long done = syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
  close(fd);
  if (done != 0) Refuse("allow " + path);
}

}  // namespace

void ConfineWritesTo(const std::vector<std::string>& folders) {
  long version = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (version < 1) Refuse("Landlock");
  const std::uint64_t rights = WriteRights(version);
  landlock_ruleset_attr attributes{};
  attributes.handled_access_fs = rights;
  int ruleset =
      static_cast<int>(syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
  if (ruleset < 0) Refuse("Landlock ruleset");
  for (const std::string& folder : folders) Allow(ruleset, folder, rights);
  const std::uint64_t fileRights = LANDLOCK_ACCESS_FS_WRITE_FILE | (version >= 3 ? kTruncate : 0);
  Allow(ruleset, "/dev/null", fileRights);
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) Refuse("no new privileges");
  if (syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) Refuse("Landlock restriction");
  close(ruleset);
}

}  // namespace kalidor::fuzzing
