// Reading the folders of a scan ahead of it (snapshot/folder_scanner.h): the
// folders of one listed folder that are known and not yet read are read by
// tasks of the shared work pool (platform/work_pool.h) while the scanning
// thread hands out what was read before, in depth-first order.
//
// What it keeps: a queue of the folders found and not yet started, ordered
// by the scan's order, so that a worker always takes the folder that the scan
// reaches first among those nobody has started. A worker that has read a
// folder queues its subfolders at once, so reading runs as far ahead below a
// folder read ahead as the tree allows, across the whole tree. A task reads
// folders one after the other while there are any (it is not woken for each),
// and gives way to other tasks of the pool now and then. What is read and not
// yet taken is bounded (kHeldWeight entries); beyond it the tasks end, and the
// scanning thread starts them again as it takes folders. A folder that nobody
// has started when the scan needs it is read by the scanning thread. Some
// folders are held open meanwhile (at most a number of them, see
// DefaultHeldFolders), so that their subfolders are opened in them by name.
//
// Ownership: a ScanNode is shared by its parent's node (until the scan takes
// it), the queue and the thread reading it. The scan and the pool's tasks
// hold a FolderReadAhead by a shared_ptr, since a task may start after the
// scan is over. The read function handed to it is called until Settle()
// returns, and what it refers to must live that long.
//
// Threads: Queue and Read may be called on any thread; Take and Settle on
// the scanning thread only. The queue, the counts of tasks and the stop flag
// are guarded by mutex_; the bound's count and the nodes' states are atomic.
// Settle() makes sure that no folder is read after it returns.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/folder_listing.h"
#include "snapshot/folder_scanner.h"

namespace kalidor {

// One folder of a scan, from the moment its parent is read until the scan
// has handed out everything below it. Whoever reads it (a worker or the
// scanning thread) claims it first; its content and children are written by
// that thread alone before the state becomes kDone, and read by the scanning
// thread after that.
struct ScanNode {
  enum State : int { kQueued, kReading, kDone };

  ScanNode(std::string folderPath, std::vector<std::uint32_t> position,
           std::shared_ptr<const ScanTop> scanTop)
      : path(std::move(folderPath)), place(std::move(position)), top(std::move(scanTop)) {}

  const std::string path;  // internal form, ending with a backslash
  // The positions among its siblings of the folder and of each folder above
  // it, from the listed folder on: their order is the order of the scan.
  const std::vector<std::uint32_t> place;
  const std::shared_ptr<const ScanTop> top;  // the listed folder it lies in
  // Its parent held open until the folder itself is opened; null: it is
  // opened through the listed folder.
  std::shared_ptr<const FolderHandle> parent;
  std::atomic<int> state{kQueued};
  bool readAhead = false;  // read by a worker: its entries count in the read-ahead bound
  FolderContent content;
  std::vector<std::shared_ptr<ScanNode>> children;  // of content.subfolders, in that order
  std::exception_ptr error;

  bool Claim() {
    int queued = kQueued;
    return state.compare_exchange_strong(queued, kReading, std::memory_order_acq_rel);
  }
};

// The most folders a scan holds open for their subfolders: each is a
// descriptor, and the process may have few (two scans may run at once, and
// the workers open the folders they read besides).
unsigned DefaultHeldFolders();

class HeldFolders;

// The read-ahead of the folders below one listed folder (see above).
class FolderReadAhead : public std::enable_shared_from_this<FolderReadAhead> {
 public:
  // Reads the folder of a claimed node: its content and a node for each
  // subfolder (FolderScanner::ReadNode). Called on the workers and on the
  // scanning thread at once; `keepOpen` as for FolderSource::List.
  using ReadFolder = std::function<void(ScanNode& node, FolderHandle* keepOpen)>;

  // Folders are read by `read`, on up to `maxTasks` tasks of the shared work
  // pool at once; at most `heldFolders` of them are held open at once.
  FolderReadAhead(ReadFolder read, unsigned maxTasks, unsigned heldFolders);

  // Queues the subfolders of a folder just read, and starts tasks for them.
  void Queue(std::vector<std::shared_ptr<ScanNode>> nodes);

  // The content of `node`, read ahead or now. For the scanning thread:
  // while a worker still reads `node`, it reads the next folders nobody has
  // started rather than only wait (with two processors there is one worker,
  // and it would read every folder alone). Rethrows what reading it threw.
  void Take(ScanNode& node);

  // No folder is read by a worker from now on: those queued are given up,
  // and those being read are waited for. For the end of a scan, also by an
  // error or an interrupt.
  void Settle();

  // Reads `node` (claimed) and queues its subfolders; `ahead` on a worker.
  // What reading throws is kept in node.error.
  void Read(ScanNode& node, bool ahead);

 private:
  static constexpr std::size_t kHeldWeight = std::size_t{1} << 17;
  static constexpr int kFoldersPerTurn = 64;  // before a task lets other tasks of the pool go first

  // Folders queued to be read ahead: the subfolders of one folder, in the
  // scan's order, from `next` on. They are queued and taken as one range: a
  // folder of many thousand subfolders is then one entry of the queue, not
  // thousands that each take and give up the queue's lock.
  struct QueuedRange {
    std::vector<std::shared_ptr<ScanNode>> nodes;
    std::size_t next = 0;
    // The place of nodes[next], which the queue's order compares many
    // times under the lock: pointed at from here, a comparison does not go
    // through the list of nodes and the node's shared pointer first.
    const std::vector<std::uint32_t>* nextPlace = nullptr;

    void SetNext(std::size_t at) {
      next = at;
      nextPlace = &nodes[at]->place;
    }
  };

  // The queue's order: the range whose next folder the scan reaches first.
  static bool RangeScannedLater(const QueuedRange& a, const QueuedRange& b);

  // Reads `node` and, while the bound allows, holds its folder open for its
  // subfolders to be opened in.
  void ReadHoldingOpen(ScanNode& node);
  // Read without the queueing: reads `node`, hands it over to the scan and
  // gives the subfolders to queue.
  std::vector<std::shared_ptr<ScanNode>> ReadAndHandOver(ScanNode& node, bool ahead);
  // Queue under mutex_: gives the number of tasks to start.
  unsigned QueueLocked(std::vector<std::shared_ptr<ScanNode>> nodes);
  // How many more tasks to start: as many as there are folders queued, up
  // to the most allowed. Under mutex_.
  unsigned TasksToStart();
  void Start(unsigned count);
  // The next folder to read ahead, claimed; null when there is none (or
  // enough is read ahead, or the scan is over). For a task (`forTask`), which
  // then ends, or for the scanning thread.
  std::shared_ptr<ScanNode> Claimed(bool forTask);
  std::shared_ptr<ScanNode> ClaimedLocked(bool forTask);  // Claimed under mutex_
  // Takes the first folder of the queue's first range out of it. Under mutex_.
  std::shared_ptr<ScanNode> TakeFront();
  void Work();

  const ReadFolder read_;  // called until Settle
  const unsigned maxTasks_;
  const std::shared_ptr<HeldFolders> heldFolders_;
  std::mutex mutex_;
  std::condition_variable settled_;
  std::vector<QueuedRange> queue_;      // a heap by RangeScannedLater
  std::size_t queuedNodes_ = 0;         // folders in queue_
  std::atomic<std::size_t> queued_{0};  // queuedNodes_, for a look without the lock
  std::atomic<unsigned> tasks_{0};      // tasks started and not ended; changed under mutex_
  unsigned reading_ = 0;                // folders workers are reading
  bool stop_ = false;
  std::atomic<std::size_t> held_{0};  // weight of the folders read ahead and not yet taken
};

}  // namespace kalidor
