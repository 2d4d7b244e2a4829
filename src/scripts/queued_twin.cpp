/*
 * Turns calls into ops that a pool task later replays on the real writer. Line, Record and Totals
 * go through Add, which gathers ops and their texts in filling_; a full batch, or StartFinish,
 * sends it on through HandOver. Write then cuts the texts apart again and makes the matching
 * writer calls.
 */
#include "scripts/queued_twin.h"

#include <memory>
#include <utility>

namespace kalidor {

QueuedShellTwin::QueuedShellTwin(std::unique_ptr<ShellTwinWriter> writer, WorkPool& pool,
                                 std::size_t batchLines)
    : writer_(std::move(writer)), pool_(pool), batchLines_(batchLines == 0 ? 1 : batchLines) {}

// The batch in flight is never begun from now on, or has ended, before the
// writer goes.
QueuedShellTwin::~QueuedShellTwin() { flight_.reset(); }

void QueuedShellTwin::Line(ScriptCommand command, std::string_view first, std::string_view second) {
  Add(Op::Kind::kLine, command, first, second, 0, 0);
}

// kDel is a mere filler here and in Totals: Write reads the command of kLine ops alone.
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
  // Only end offsets are kept: "ab" and "cde" added to an empty text give 2 and 5, and the next
  // op's first text starts at 5.
  filling_.ops.push_back(Op{kind, command, size, time, firstEnd, filling_.text.size()});
  if (filling_.ops.size() >= batchLines_) HandOver();
}

void QueuedShellTwin::StartFinish() {
  if (finishing_) return;
  finishing_ = true;
  // The end travels as a flag of the batch, so it reaches the writer even when no ops are left
  // over.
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
  auto batch = std::make_shared<const Batch>(std::move(filling_));
  // A fresh batch is needed because Write counts offsets from 0 and a move leaves the old contents
  // unspecified.
  filling_ = Batch{};
  filling_.ops.reserve(batchLines_);
  flight_ = std::make_unique<PoolTask<bool>>(
      [writer = writer_.get(), batch] {
        Write(*writer, *batch);
        return true;
      },
      pool_);
}

void QueuedShellTwin::WaitForFlight() {
  if (flight_ == nullptr) return;
  // Emptying flight_ before Take means an error is thrown once; a later wait finds nothing in
  // flight.
  const std::unique_ptr<PoolTask<bool>> flight = std::move(flight_);
  (void)flight->Take();  // the writer's error, a stop too, is thrown here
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
