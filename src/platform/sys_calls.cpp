#include "platform/sys_calls.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace kalidor {

// One armed plan and what it has seen.
struct PlanState {
  FaultPlan plan;
  int matched = 0;  // matching calls so far
  int strikes = 0;
  bool partDone = false;
};

// The armed plans; everything guarded by `mutex`.
struct ArmedFault {
  std::mutex mutex;
  std::vector<PlanState> plans;        // GUARDED_BY(mutex)
  std::map<int, std::string> fdPaths;  // descriptors opened while armed; GUARDED_BY(mutex)
};

// What tests have armed, behind the one pointer that every call loads: the
// fault plans, the stand-in, or both. Each ScopedFault and
// ScopedSysCallStandIn owns one of these, holding what was armed before it
// plus its own part, and arms what was there before again when it ends.
struct ArmedSeams {
  ArmedFault* fault = nullptr;
  SysCallStandIn* standIn = nullptr;
  const ArmedSeams* previous = nullptr;
};

namespace {

std::atomic<const ArmedSeams*> armed{nullptr};

[[noreturn]] void Abort(const char* message) {
  std::fputs(message, stderr);
  std::abort();
}

// Arms `seams` on top of `below` (what was armed when it was made).
void Arm(ArmedSeams& seams, const ArmedSeams* below) {
  seams.previous = below;
  if (!armed.compare_exchange_strong(below, &seams, std::memory_order_acq_rel))
    Abort("sys_calls: armed from two threads at once\n");
}

void Disarm(const ArmedSeams& seams) {
  if (armed.load(std::memory_order_acquire) != &seams)
    Abort("sys_calls: fault plans and stand-ins must end in the reverse order of their arming\n");
  armed.store(seams.previous, std::memory_order_release);
}

enum class Verdict { kRun, kFail, kPart };

// What happens to one call: its verdict, the errno of a failure and the
// hook of the plan that struck.
struct Outcome {
  Verdict verdict = Verdict::kRun;
  int error = 0;
  std::function<void()> onStrike;
};

bool Matches(const FaultPlan& plan, SysCall call, const std::string& path, unsigned flags) {
  if (plan.call != call || (flags & plan.flags) != plan.flags) return false;
  return plan.pathPart.empty() || path.find(plan.pathPart) != std::string::npos;
}

// Counts the call for `state` when it matches; the verdict of that plan.
Verdict Strike(PlanState& state, SysCall call, const std::string& path, unsigned flags) {
  const FaultPlan& plan = state.plan;
  if (!Matches(plan, call, path, flags)) return Verdict::kRun;
  int index = state.matched++;
  if (index < plan.skip) return Verdict::kRun;
  bool counted = plan.count < 0 || state.strikes < plan.count + (state.partDone ? 1 : 0);
  if (!counted) return Verdict::kRun;
  ++state.strikes;
  if (plan.error == 0) return Verdict::kRun;  // a strike that only runs the hook
  if (plan.partFirst && !state.partDone) {
    state.partDone = true;
    return Verdict::kPart;
  }
  return Verdict::kFail;
}

// Decides the fate of one call on `path` with `flags`: every plan sees it,
// the first plan that strikes decides; runs that plan's hook.
Outcome Decide(ArmedFault& fault, SysCall call, const std::string& path, unsigned flags = 0) {
  Outcome outcome;
  {
    std::lock_guard<std::mutex> lock(fault.mutex);
    bool decided = false;
    for (PlanState& state : fault.plans) {
      if (decided) {  // seen, but not struck by a later plan
        if (Matches(state.plan, call, path, flags)) ++state.matched;
        continue;
      }
      int strikesBefore = state.strikes;
      Verdict verdict = Strike(state, call, path, flags);
      if (state.strikes == strikesBefore) continue;
      decided = true;
      outcome = Outcome{verdict, state.plan.error, state.plan.onStrike};
    }
  }
  if (outcome.onStrike) outcome.onStrike();
  return outcome;
}

std::string PathOfFd(ArmedFault& fault, int fd) {
  std::lock_guard<std::mutex> lock(fault.mutex);
  auto found = fault.fdPaths.find(fd);
  return found == fault.fdPaths.end() ? std::string() : found->second;
}

void RememberFd(ArmedFault& fault, int fd, const char* path) {
  if (fd < 0) return;
  std::lock_guard<std::mutex> lock(fault.mutex);
  fault.fdPaths[fd] = path;
}

void ForgetFd(ArmedFault& fault, int fd) {
  std::lock_guard<std::mutex> lock(fault.mutex);
  fault.fdPaths.erase(fd);
}

// Runs `run` unless an armed plan says this call fails; an armed stand-in
// makes the call instead, by `standIn(*stand-in)`. `path()` names the call's
// file and is asked only while a plan is armed, so that the fast path copies
// no text.
template <typename Path, typename Run, typename StandIn>
auto Guarded(SysCall call, Path path, Run run, StandIn standIn, unsigned flags = 0)
    -> decltype(run()) {
  const ArmedSeams* seams = armed.load(std::memory_order_acquire);
  if (seams == nullptr) return run();
  if (seams->fault != nullptr) {
    Outcome outcome = Decide(*seams->fault, call, path(), flags);
    if (outcome.verdict != Verdict::kRun) {
      errno = outcome.error;
      return -1;
    }
  }
  return seams->standIn != nullptr ? standIn(*seams->standIn) : run();
}

// A call that no stand-in makes.
template <typename Path, typename Run>
auto Guarded(SysCall call, Path path, Run run) -> decltype(run()) {
  return Guarded(call, path, run, [&](SysCallStandIn&) { return run(); });
}

// Read or write of `size` bytes on `fd`: `run(size)` does the call, or
// `standIn(*stand-in, size)` while a stand-in is armed.
template <typename Run, typename StandIn>
ssize_t GuardedTransfer(SysCall call, int fd, std::size_t size, Run run, StandIn standIn) {
  const ArmedSeams* seams = armed.load(std::memory_order_acquire);
  if (seams == nullptr) return run(size);
  if (seams->fault != nullptr) {
    Outcome outcome = Decide(*seams->fault, call, PathOfFd(*seams->fault, fd));
    if (outcome.verdict == Verdict::kFail) {
      errno = outcome.error;
      return -1;
    }
    if (outcome.verdict == Verdict::kPart && size > 1) size /= 2;
  }
  return seams->standIn != nullptr ? standIn(*seams->standIn, size) : run(size);
}

// A read: no stand-in makes it.
template <typename Run>
ssize_t GuardedRead(int fd, std::size_t size, Run run) {
  return GuardedTransfer(SysCall::kRead, fd, size, run,
                         [&](SysCallStandIn&, std::size_t n) { return run(n); });
}

std::string Text(const char* path) { return path == nullptr ? std::string() : std::string(path); }

// The path of a call from `from` to `to`, as a plan's pathPart sees it.
std::string TwoPaths(const char* from, const char* to) { return Text(from) + '\n' + Text(to); }

// Opens by `run` (or `standIn`), remembering the descriptor's path while a
// plan is armed.
template <typename Run, typename StandIn>
int GuardedOpen(const char* path, unsigned flags, Run run, StandIn standIn) {
  int fd = Guarded(
      SysCall::kOpen, [&] { return Text(path); }, run, standIn, flags);
  const ArmedSeams* seams = armed.load(std::memory_order_acquire);
  if (seams != nullptr && seams->fault != nullptr) RememberFd(*seams->fault, fd, path);
  return fd;
}

// The path a descriptor was opened with while a plan was armed; nothing
// otherwise.
std::string PathOf(int fd) {
  const ArmedSeams* seams = armed.load(std::memory_order_acquire);
  return seams == nullptr || seams->fault == nullptr ? std::string() : PathOfFd(*seams->fault, fd);
}

}  // namespace

namespace sys {

int Open(const char* path, int flags, mode_t mode) { return OpenAt(AT_FDCWD, path, flags, mode); }

int OpenAt(int dirFd, const char* path, int flags, mode_t mode) {
  return GuardedOpen(
      path, static_cast<unsigned>(flags), [&] { return openat(dirFd, path, flags, mode); },
      [&](SysCallStandIn& standIn) { return standIn.OpenAt(dirFd, path, flags, mode); });
}

int OpenAt2(int dirFd, const char* path, const struct open_how& how) {
  return GuardedOpen(
      path, static_cast<unsigned>(how.flags),
      [&] { return static_cast<int>(syscall(SYS_openat2, dirFd, path, &how, sizeof how)); },
      [&](SysCallStandIn& standIn) { return standIn.OpenAt2(dirFd, path, how); });
}

ssize_t Read(int fd, void* buffer, std::size_t size) {
  return GuardedRead(fd, size, [&](std::size_t n) { return read(fd, buffer, n); });
}

ssize_t Pread(int fd, void* buffer, std::size_t size, off_t offset) {
  return GuardedRead(fd, size, [&](std::size_t n) { return pread(fd, buffer, n, offset); });
}

ssize_t Getdents64(int fd, void* buffer, std::size_t size) {
  return GuardedRead(fd, size, [&](std::size_t n) {
    return static_cast<ssize_t>(syscall(SYS_getdents64, fd, buffer, n));
  });
}

ssize_t Write(int fd, const void* data, std::size_t size) {
  return GuardedTransfer(
      SysCall::kWrite, fd, size, [&](std::size_t n) { return write(fd, data, n); },
      [&](SysCallStandIn& standIn, std::size_t n) { return standIn.Write(fd, data, n, nullptr); });
}

ssize_t Pwrite(int fd, const void* data, std::size_t size, off_t offset) {
  return GuardedTransfer(
      SysCall::kWrite, fd, size, [&](std::size_t n) { return pwrite(fd, data, n, offset); },
      [&](SysCallStandIn& standIn, std::size_t n) { return standIn.Write(fd, data, n, &offset); });
}

ssize_t CopyFileRange(int from, off_t* fromOffset, int to, off_t* toOffset, std::size_t size) {
  return GuardedRead(from, size, [&](std::size_t n) {
    return GuardedTransfer(
        SysCall::kWrite, to, n,
        [&](std::size_t m) { return copy_file_range(from, fromOffset, to, toOffset, m, 0); },
        [&](SysCallStandIn& standIn, std::size_t m) {
          return standIn.CopyFileRange(from, fromOffset, to, toOffset, m);
        });
  });
}

int Fsync(int fd) {
  return Guarded(
      SysCall::kFsync, [&] { return PathOf(fd); }, [&] { return fsync(fd); });
}

int Close(int fd) {
  const ArmedSeams* seams = armed.load(std::memory_order_acquire);
  if (seams == nullptr || seams->fault == nullptr) return close(fd);
  ArmedFault& fault = *seams->fault;
  std::string path = PathOfFd(fault, fd);
  ForgetFd(fault, fd);
  Outcome outcome = Decide(fault, SysCall::kClose, path);
  if (outcome.verdict == Verdict::kRun) return close(fd);
  // A close that reports an error has still released the descriptor.
  close(fd);
  errno = outcome.error;
  return -1;
}

int Rename(const char* from, const char* to) { return RenameAt2(AT_FDCWD, from, AT_FDCWD, to, 0); }

int RenameAt2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  return Guarded(
      SysCall::kRename, [&] { return TwoPaths(from, to); },
      [&] {
        return flags == 0 ? renameat(fromDir, from, toDir, to)
                          : renameat2(fromDir, from, toDir, to, flags);
      },
      [&](SysCallStandIn& standIn) { return standIn.RenameAt2(fromDir, from, toDir, to, flags); },
      flags);
}

int LinkAt(int fromDir, const char* from, int toDir, const char* to, int flags) {
  return Guarded(
      SysCall::kLink, [&] { return TwoPaths(from, to); },
      [&] { return linkat(fromDir, from, toDir, to, flags); },
      [&](SysCallStandIn& standIn) { return standIn.LinkAt(fromDir, from, toDir, to, flags); },
      static_cast<unsigned>(flags));
}

int MkdirAt(int dirFd, const char* path, mode_t mode) {
  return Guarded(
      SysCall::kMkdir, [&] { return Text(path); }, [&] { return mkdirat(dirFd, path, mode); },
      [&](SysCallStandIn& standIn) { return standIn.MkdirAt(dirFd, path, mode); });
}

int UnlinkAt(int dirFd, const char* path, int flags) {
  return Guarded(
      SysCall::kUnlink, [&] { return Text(path); }, [&] { return unlinkat(dirFd, path, flags); },
      [&](SysCallStandIn& standIn) { return standIn.UnlinkAt(dirFd, path, flags); });
}

int Statvfs(const char* path, struct statvfs* info) {
  return Guarded(
      SysCall::kStatvfs, [&] { return Text(path); }, [&] { return statvfs(path, info); });
}

int ThreadStart() {
  return Guarded(
      SysCall::kThread, [] { return std::string(); }, [] { return 0; });
}

int Fstatvfs(int fd, struct statvfs* info) {
  return Guarded(
      SysCall::kStatvfs, [&] { return PathOf(fd); }, [&] { return fstatvfs(fd, info); });
}

int FstatAt(int dirFd, const char* path, struct stat* info, int flags) {
  return Guarded(
      SysCall::kStat, [&] { return Text(path); }, [&] { return fstatat(dirFd, path, info, flags); },
      [&](SysCallStandIn& standIn) { return standIn.FstatAt(dirFd, path, info, flags); });
}

int Statfs(const char* path, struct statfs* info) {
  return Guarded(
      SysCall::kStatfs, [&] { return Text(path); }, [&] { return statfs(path, info); },
      [&](SysCallStandIn& standIn) { return standIn.Statfs(path, info); });
}

int Fstatfs(int fd, struct statfs* info) {
  return Guarded(
      SysCall::kStatfs, [&] { return PathOf(fd); }, [&] { return fstatfs(fd, info); },
      [&](SysCallStandIn& standIn) { return standIn.Fstatfs(fd, info); });
}

int Ftruncate(int fd, off_t length) {
  return Guarded(
      SysCall::kTruncate, [&] { return PathOf(fd); }, [&] { return ftruncate(fd, length); },
      [&](SysCallStandIn& standIn) { return standIn.Ftruncate(fd, length); });
}

int Fchmod(int fd, mode_t mode) {
  return Guarded(
      SysCall::kChmod, [&] { return PathOf(fd); }, [&] { return fchmod(fd, mode); },
      [&](SysCallStandIn& standIn) { return standIn.Fchmod(fd, mode); });
}

int FchmodAt(int dirFd, const char* path, mode_t mode, int flags) {
  return Guarded(
      SysCall::kChmod, [&] { return Text(path); },
      [&] { return fchmodat(dirFd, path, mode, flags); },
      [&](SysCallStandIn& standIn) { return standIn.FchmodAt(dirFd, path, mode, flags); });
}

}  // namespace sys

ScopedFault::ScopedFault(FaultPlan plan) : ScopedFault(std::vector<FaultPlan>{std::move(plan)}) {}

ScopedFault::ScopedFault(std::vector<FaultPlan> plans)
    : fault_(std::make_unique<ArmedFault>()), seams_(std::make_unique<ArmedSeams>()) {
  for (FaultPlan& plan : plans) fault_->plans.push_back(PlanState{std::move(plan)});
  const ArmedSeams* below = armed.load(std::memory_order_acquire);
  if (below != nullptr && below->fault != nullptr) Abort("ScopedFault: a plan is armed already\n");
  if (below != nullptr) *seams_ = *below;
  seams_->fault = fault_.get();
  Arm(*seams_, below);
}

// Calls still under way on other threads would read the plans: a test ends
// the work it injects faults into before the plans go.
ScopedFault::~ScopedFault() { Disarm(*seams_); }

int ScopedFault::strikes() const {
  std::lock_guard<std::mutex> lock(fault_->mutex);
  int total = 0;
  for (const PlanState& state : fault_->plans) total += state.strikes;
  return total;
}

int ScopedFault::strikes(std::size_t plan) const {
  std::lock_guard<std::mutex> lock(fault_->mutex);
  return fault_->plans.at(plan).strikes;
}

ScopedSysCallStandIn::ScopedSysCallStandIn(SysCallStandIn& standIn)
    : seams_(std::make_unique<ArmedSeams>()) {
  const ArmedSeams* below = armed.load(std::memory_order_acquire);
  if (below != nullptr && below->standIn != nullptr)
    Abort("ScopedSysCallStandIn: a stand-in is armed already\n");
  if (below != nullptr) *seams_ = *below;
  seams_->standIn = &standIn;
  Arm(*seams_, below);
}

// As for the plans: the work that calls the stand-in ends before it goes.
ScopedSysCallStandIn::~ScopedSysCallStandIn() { Disarm(*seams_); }

}  // namespace kalidor
