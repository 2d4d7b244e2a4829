// A shell twin written on the work pool while its script is written: the
// script's writer hands each twin line over (Line, Record, as to a
// ShellTwinWriter) and goes on with its own next line; the twin's text is
// made and written by a pool task, a batch of lines at a time, in the order
// handed over. So the two files of a script are made at the same time, and
// the twin's end and sync to the disk (Finish) overlap the script's.
//
// At most two batches exist at once: the one being filled and the one a
// task writes; handing over a full batch waits for the one before (or
// writes it on the calling thread when no pool thread has started it, so it
// never waits on a busy pool). An error of the twin's writer (an I/O error,
// a stop asked for) is thrown on the calling thread by the next hand-over
// of a batch, or by Finish.
//
// Owns its ShellTwinWriter. One caller thread; the writer is only ever used
// by one thread at a time (the task or the caller, one after the other).
// The destructor waits for the batch in flight, so the writer (and the
// temporary file it removes when not finished) is never destroyed under a
// running task.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date_time.h"
#include "platform/pool_task.h"
#include "platform/work_pool.h"
#include "scripts/script_text.h"
#include "scripts/shell_twin.h"

namespace kalidor {

class QueuedShellTwin {
 public:
  // Lines in a batch: enough that a hand-over is rare, few enough that the
  // two batches stay small beside the lists the scripts are made of.
  static constexpr std::size_t kBatchLines = 4096;

  explicit QueuedShellTwin(std::unique_ptr<ShellTwinWriter> writer,
                           WorkPool& pool = WorkPool::Shared(),
                           std::size_t batchLines = kBatchLines);
  ~QueuedShellTwin();
  QueuedShellTwin(const QueuedShellTwin&) = delete;
  QueuedShellTwin& operator=(const QueuedShellTwin&) = delete;

  // As ShellTwinWriter's: the texts are copied.
  void Line(ScriptCommand command, std::string_view first, std::string_view second = {});
  void Record(std::string_view path, std::int64_t size, TDateTime time);
  void Totals(const std::string& text);

  // Hands over the last lines and the twin's end (ShellTwinWriter::Finish)
  // without waiting for them.
  void StartFinish();
  // StartFinish when not yet called, then waits until the twin is complete;
  // throws the writer's error.
  void Finish();

 private:
  struct Op {
    enum class Kind { kLine, kRecord, kTotals } kind;
    ScriptCommand command;
    std::int64_t size;
    TDateTime time;
    std::size_t firstEnd, secondEnd;  // in the batch's text, from the op before's end
  };
  struct Batch {
    std::vector<Op> ops;
    std::string text;  // the ops' texts one after another
    bool finish = false;
  };
  void Add(Op::Kind kind, ScriptCommand command, std::string_view first, std::string_view second,
           std::int64_t size, TDateTime time);
  void HandOver();
  void WaitForFlight();
  static void Write(ShellTwinWriter& writer, const Batch& batch);

  std::unique_ptr<ShellTwinWriter> writer_;
  WorkPool& pool_;
  std::size_t batchLines_;
  Batch filling_;
  // The batch handed over last, if any: written by whichever claims it
  // first, a pool thread or the caller that needs it done.
  std::unique_ptr<PoolTask<bool>> flight_;
  bool finishing_ = false;
};

}  // namespace kalidor
