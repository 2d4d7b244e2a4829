#include "scripts/queued_twin.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

#include "platform/rethrow.h"

namespace kalidor {

// A batch handed over: written by whichever claims it first, the pool task
// or the caller that needs it done.
struct QueuedShellTwin::Flight {
  Batch batch;
  ShellTwinWriter* writer = nullptr;
  std::atomic<bool> claimed{false};
  std::mutex mutex;
  std::condition_variable doneChanged;
  bool done = false;         // guarded by mutex
  std::exception_ptr error;  // set before done

  // Writes the batch when nobody has claimed it yet; false when another has.
  bool RunIfUnclaimed() {
    if (claimed.exchange(true)) return false;
    std::exception_ptr failed;
    try {
      Write(*writer, batch);
    } catch (...) {  // a stop (Interrupted) too: it is thrown again on the caller's thread
      failed = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex);
    error = std::move(failed);
    done = true;
    doneChanged.notify_all();
    return true;
  }
  // Makes sure the batch is not written from now on: claims it, or waits
  // for the one who did.
  void Cancel() {
    if (!claimed.exchange(true)) return;
    WaitDone();
  }
  void WaitDone() {
    std::unique_lock<std::mutex> lock(mutex);
    doneChanged.wait(lock, [this] { return done; });
  }
};

QueuedShellTwin::QueuedShellTwin(std::unique_ptr<ShellTwinWriter> writer, WorkPool& pool,
                                 std::size_t batchLines)
    : writer_(std::move(writer)), pool_(pool), batchLines_(batchLines == 0 ? 1 : batchLines) {}

QueuedShellTwin::~QueuedShellTwin() {
  if (flight_ != nullptr) flight_->Cancel();
}

void QueuedShellTwin::Line(ScriptCommand command, std::string_view first, std::string_view second) {
  Add(Op::Kind::kLine, command, first, second, 0, 0);
}

void QueuedShellTwin::Record(std::string_view path, std::int64_t size, TDateTime time) {
  Add(Op::Kind::kRecord, ScriptCommand::kDel, path, {}, size, time);
}

void QueuedShellTwin::Totals(const std::string& text) {
  Add(Op::Kind::kTotals, ScriptCommand::kDel, text, {}, 0, 0);
}

void QueuedShellTwin::Add(Op::Kind kind, ScriptCommand command, std::string_view first,
                          std::string_view second, std::int64_t size, TDateTime time) {
  filling_.text.append(first);
  const std::size_t firstEnd = filling_.text.size();
  filling_.text.append(second);
  filling_.ops.push_back(Op{kind, command, size, time, firstEnd, filling_.text.size()});
  if (filling_.ops.size() >= batchLines_) HandOver();
}

void QueuedShellTwin::StartFinish() {
  if (finishing_) return;
  finishing_ = true;
  filling_.finish = true;
  HandOver();
}

void QueuedShellTwin::Finish() {
  StartFinish();
  WaitForFlight();
}

// The batch before must be complete first: the twin's lines keep their order.
void QueuedShellTwin::HandOver() {
  WaitForFlight();
  auto flight = std::make_shared<Flight>();
  flight->batch = std::move(filling_);
  flight->writer = writer_.get();
  filling_ = Batch{};
  filling_.ops.reserve(batchLines_);
  flight_ = flight;
  pool_.Post([flight] { flight->RunIfUnclaimed(); });
}

void QueuedShellTwin::WaitForFlight() {
  if (flight_ == nullptr) return;
  const std::shared_ptr<Flight> flight = std::move(flight_);
  if (!flight->RunIfUnclaimed()) flight->WaitDone();
  if (flight->error) RethrowTaken(flight->error);
}

void QueuedShellTwin::Write(ShellTwinWriter& writer, const Batch& batch) {
  const std::string_view text = batch.text;
  std::size_t from = 0;
  for (const Op& op : batch.ops) {
    const std::string_view first = text.substr(from, op.firstEnd - from);
    const std::string_view second = text.substr(op.firstEnd, op.secondEnd - op.firstEnd);
    from = op.secondEnd;
    switch (op.kind) {
      case Op::Kind::kLine:
        writer.Line(op.command, first, second);
        break;
      case Op::Kind::kRecord:
        writer.Record(first, op.size, op.time);
        break;
      case Op::Kind::kTotals:
        writer.Totals(std::string(first));
        break;
    }
  }
  if (batch.finish) writer.Finish();
}

}  // namespace kalidor
