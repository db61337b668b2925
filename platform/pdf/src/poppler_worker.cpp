// Poppler in worker processes: starting them, talking to them under a
// time limit, and ending them when they crash, hang or run out of memory.
#include "poppler_worker.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "worker_protocol.h"

// Passed to posix_spawn, so each worker starts with this process's environment.
extern char** environ;

namespace velmora::pdf::detail {

using worker::Op;
using worker::Reader;
using worker::Writer;

namespace {

// Counts successful spawns for WorkerStarts. It is atomic because pool threads start workers at
// the same time.
std::atomic<int> gStarts{0};
// Guards gLimits. Each request reads a copy through GetWorkerLimits, so a SetWorkerLimits call
// takes effect from the next request.
std::mutex gLimitsMutex;
WorkerLimits gLimits;

using Clock = std::chrono::steady_clock;

// Waits until the descriptor is ready for `events` or the deadline passes.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // The time left is worked out again on every pass, so retries after EINTR never stretch the
    // deadline.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    // Capped at 1,000,000 ms so that a distant deadline still fits the int that poll takes.
    int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1'000'000)));
    if (n < 0 && errno == EINTR) continue;
    // A hang-up or error reported without the requested event counts as not ready, and the caller
    // gives up.
    return n > 0 && (p.revents & events);
  }
}

bool SendAll(int fd, const char* p, size_t n, Clock::time_point deadline) {
  while (n > 0) {
    if (!WaitFor(fd, POLLOUT, deadline)) return false;
    // MSG_NOSIGNAL stops a dead worker from raising SIGPIPE in this process. MSG_DONTWAIT keeps a
    // send from blocking past the deadline when poll reported less room than `n`.
    ssize_t put = ::send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (put < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (put <= 0) return false;
    p += put, n -= static_cast<size_t>(put);
  }
  return true;
}

// Fills exactly `n` bytes or fails. Partial reads continue against the same deadline.
bool ReceiveAll(int fd, char* p, size_t n, Clock::time_point deadline) {
  while (n > 0) {
    if (!WaitFor(fd, POLLIN, deadline)) return false;
    ssize_t got = ::recv(fd, p, n, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return false;  // the worker is gone
    p += got, n -= static_cast<size_t>(got);
  }
  return true;
}

// A sealed memory file holding `bytes`, which every worker of the document
// maps: the document is neither copied to each nor held by each in its own
// memory. Placed at descriptor 10 or above, clear of those a worker is given
// (3 and 4). -1 when the system has none.
int SharedDocument(const std::string& bytes) {
  // MFD_CLOEXEC means the file reaches a worker only through the explicit dup2 to descriptor 4 in
  // Start.
  int fd = ::memfd_create("velmora-pdf", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  // Moves the file off 3 and 4, so the spawn's dup2 onto those numbers cannot overwrite it before
  // it is copied.
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  if (moved < 0) return -1;
  fd = moved;
  bool ok = ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
  // Loops because pwrite may write only part of the data. A result of 0 ends the loop as a failure
  // rather than spinning.
  for (size_t at = 0; ok && at < bytes.size();) {
    const ssize_t put = ::pwrite(fd, bytes.data() + at, bytes.size() - at, static_cast<off_t>(at));
    if (put < 0 && errno == EINTR) continue;
    ok = put > 0;
    if (ok) at += static_cast<size_t>(put);
  }
  // The seals are added only after all bytes are written, because F_SEAL_WRITE forbids further
  // writes. Once sealed, the size and content are fixed for every worker that maps the file, and
  // F_SEAL_SEAL stops anyone from lifting the seals.
  ok = ok && ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
  if (!ok) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// Returns a copy, so callers never hold the lock while they use the limits.
WorkerLimits GetWorkerLimits() {
  std::lock_guard<std::mutex> g(gLimitsMutex);
  return gLimits;
}

void SetWorkerLimits(const WorkerLimits& limits) {
  std::lock_guard<std::mutex> g(gLimitsMutex);
  gLimits = limits;
}

int WorkerStarts() { return gStarts; }

std::string WorkerPath() {
  std::error_code ec;
  // Reads the running program's own path through the Linux /proc link.
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    auto beside = self.parent_path() / "velmora-pdf-worker";
    if (::access(beside.c_str(), X_OK) == 0) return beside.string();
  }
  return VELMORA_PDF_WORKER;
}

// Example with 8 processors and 20 pages: most = 8, rounds = ceil(20/8) = 3, and ceil(20/3) = 7
// workers. With 5 pages: most = 5, rounds = 1, giving 5. A hardware_concurrency of 0 is clamped up
// to 1.
int WorkersFor(int pages) {
  if (pages < 1) return 1;
  const int most = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1,
                              std::min(pages, 8));
  const int rounds = (pages + most - 1) / most;
  return (pages + rounds - 1) / rounds;
}

std::unique_ptr<PopplerWorker> PopplerWorker::Start(const std::string& bytes, int document) {
  int fds[2];
  // SOCK_CLOEXEC keeps this process's end out of the worker. The worker's end reaches it only
  // through the dup2 to 3.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return nullptr;
  // The worker's end becomes its descriptor 3, which must not be 3 already
  // (dup2 onto itself would leave it closed at exec).
  if (fds[1] == 3) {
    int moved = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
    ::close(fds[1]);
    if (moved < 0) {
      ::close(fds[0]);
      return nullptr;
    }
    fds[1] = moved;
  }
  const std::string path = WorkerPath();
  // The memory limit goes to the worker as its one argument, in decimal.
  const std::string memory = std::to_string(GetWorkerLimits().memory);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdin and stdout go to /dev/null. Descriptor 2 has no action, so the worker keeps this
  // process's stderr.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  if (document >= 0) posix_spawn_file_actions_adddup2(&actions, document, 4);
  char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(memory.c_str()), nullptr};
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return nullptr;
  }
  // Counted as soon as the spawn succeeds, even if the load that follows fails.
  ++gStarts;
  std::unique_ptr<PopplerWorker> w(new PopplerWorker(pid, fds[0]));
  std::string reply;
  Writer load;
  load.Byte(static_cast<uint8_t>(Op::kLoad));
  // Flag 1 with the size tells the worker to map the document from descriptor 4. Flag 0 sends the
  // bytes inline.
  if (document >= 0)
    load.Byte(1).Int(static_cast<int64_t>(bytes.size()));
  else
    load.Byte(0).Text(bytes);
  // When the load fails, returning null destroys `w`, whose destructor kills and reaps the
  // process.
  if (!w->Call(load.bytes(), &reply)) return nullptr;
  return w;
}

PopplerWorker::~PopplerWorker() {
  Kill();
  Reap();
}

void PopplerWorker::Kill() {
  // fd_ < 0 doubles as the lost mark. Returning here also avoids signalling a pid that Lose has
  // already reaped.
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  ::kill(pid_, SIGKILL);
}

void PopplerWorker::Reap() {
  if (reaped_) return;
  reaped_ = true;
  // Retries only on EINTR and discards the exit status. reaped_ ensures waitpid runs at most once
  // per worker.
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void PopplerWorker::Lose() {
  Kill();
  Reap();
}

// A worker's exit returns its heap to the system, which takes a while: the
// workers end together, and are waited for after.
PopplerPool::~PopplerPool() {
  // All idle workers are signalled first so they exit together. Clearing idle_ then runs each
  // destructor, whose Reap waits. Workers still borrowed are not in idle_.
  for (auto& w : idle_) w->Kill();
  idle_.clear();
  // Closes the shared file only if it was made (-1 and -2 are skipped).
  if (document_ >= 0) ::close(document_);
}

bool PopplerWorker::Call(const std::string& request, std::string* reply) {
  if (fd_ < 0) return false;
  // One deadline covers the send and the whole reply.
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(GetWorkerLimits().seconds));
  // Each message is a 4-byte length in native byte order followed by the payload, and the reply is
  // framed the same way.
  uint32_t n = static_cast<uint32_t>(request.size());
  bool ok = request.size() <= UINT32_MAX &&
            SendAll(fd_, reinterpret_cast<const char*>(&n), sizeof n, deadline) &&
            SendAll(fd_, request.data(), request.size(), deadline) &&
            ReceiveAll(fd_, reinterpret_cast<char*>(&n), sizeof n, deadline);
  if (ok) {
    reply->resize(n);
    ok = ReceiveAll(fd_, reply->data(), n, deadline);
  }
  if (!ok) {
    Lose();  // crashed, out of memory, or past its time: it goes
    return false;
  }
  // A first byte of 1 means success. Any other status returns false but leaves the worker alive
  // and not lost.
  return !reply->empty() && (*reply)[0] == 1;
}

bool PopplerWorker::Text(int page, int options, std::string* utf8, bool* tooLarge) {
  std::string reply;
  Writer w;
  w.Byte(static_cast<uint8_t>(Op::kText)).Int(page).Int(options).Int(GetWorkerLimits().contentBytes);
  if (!Call(w.bytes(), &reply)) return false;
  Reader in(reply);
  in.Byte();
  // The second byte flags a text beyond contentBytes. The text field is still read, so the reader
  // stays in step.
  const bool large = in.Byte() != 0;
  *utf8 = in.Text();
  if (tooLarge) *tooLarge = large;
  // `tooLarge` is reported even though the call then fails.
  return in.ok() && !large;
}

bool PopplerWorker::RenderFile(int page, double dpi, int format, const std::string& path,
                               bool blank, double* drawn) {
  std::string reply;
  Writer w;
  // The field order must match what the worker reads.
  w.Byte(static_cast<uint8_t>(Op::kRenderFile)).Int(page).Real(dpi);
  w.Int(GetWorkerLimits().pagePixels).Int(format).Int(blank ? 1 : 0).Text(path);
  if (!Call(w.bytes(), &reply)) return false;
  Reader in(reply);
  in.Byte();
  *drawn = in.Real();
  return in.ok();
}

bool PopplerWorker::PagesDone() {
  std::string reply;
  return Call(Writer().Byte(static_cast<uint8_t>(Op::kPagesDone)).bytes(), &reply);
}

bool PopplerWorker::RenderPixels(int page, double dpi, PixelPage* out) {
  std::string reply;
  Writer w;
  w.Byte(static_cast<uint8_t>(Op::kRenderPixels)).Int(page).Real(dpi);
  w.Int(GetWorkerLimits().pagePixels);
  if (!Call(w.bytes(), &reply)) return false;
  Reader in(reply);
  in.Byte();
  out->dpi = in.Real();
  out->width = static_cast<int>(in.Int());
  out->height = static_cast<int>(in.Int());
  out->stride = static_cast<int>(in.Int());
  std::string pixels = in.Text();
  // Example: width 100 needs a stride of at least 400, and with height 50 exactly 20,000 bytes.
  if (!in.ok() || out->width <= 0 || out->height <= 0 || out->stride < 4 * out->width ||
      pixels.size() != static_cast<size_t>(out->stride) * out->height)
    return false;
  out->pixels.assign(pixels.begin(), pixels.end());
  return true;
}

std::unique_ptr<PopplerWorker> PopplerPool::Borrow() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (broken_) return nullptr;
    if (!idle_.empty()) {
      auto w = std::move(idle_.back());
      idle_.pop_back();
      return w;
    }
  }
  // The lock is dropped between the two blocks. The shared file is made once; if that fails,
  // document_ stays -1 and every worker gets the bytes inline.
  int document;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (document_ == -2) document_ = SharedDocument(*bytes_);
    document = document_;
  }
  // Started outside the lock, so several threads can spawn and load workers in parallel.
  auto w = PopplerWorker::Start(*bytes_, document);
  if (!w) {
    std::lock_guard<std::mutex> g(mutex_);
    // Once set, every later Borrow returns null without trying to start another worker.
    broken_ = true;
  }
  return w;
}

void PopplerPool::Return(std::unique_ptr<PopplerWorker> worker) {
  if (!worker) return;
  std::lock_guard<std::mutex> g(mutex_);
  // A null worker was already ignored above. A lost one marks the document broken instead of being
  // kept.
  if (worker->lost())
    broken_ = true;
  else
    idle_.push_back(std::move(worker));
}

void PopplerPool::Reserve(int64_t pixels) {
  const int64_t limit = GetWorkerLimits().renderPixels;
  std::unique_lock<std::mutex> l(mutex_);
  // drawing_ == 0 lets a request larger than the limit run alone, so it never waits forever.
  // Example: with a limit of 80M and 48M being drawn, another 48M waits for a Release.
  room_.wait(l, [&] { return drawing_ == 0 || drawing_ + pixels <= limit; });
  drawing_ += pixels;
}

void PopplerPool::Release(int64_t pixels) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    // Must be given the same count that was passed to Reserve.
    drawing_ -= pixels;
  }
  // Wakes every waiter, because several of different sizes may now fit.
  room_.notify_all();
}

void PopplerPool::SetDrawn(int page, double dpi) {
  std::lock_guard<std::mutex> g(mutex_);
  drawn_[page] = dpi;
}

double PopplerPool::Drawn(int page) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = drawn_.find(page);
  return it == drawn_.end() ? 0 : it->second;
}

void PopplerPool::SetOversized(int page, bool oversized) {
  std::lock_guard<std::mutex> g(mutex_);
  oversized_[page] = oversized;
}

int PopplerPool::Oversized(int page) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = oversized_.find(page);
  return it == oversized_.end() ? -1 : it->second ? 1 : 0;
}

void PopplerPool::ReadTexts(const std::vector<int>& pages, int options) {
  if (pages.empty()) return;
  const int64_t budget = GetWorkerLimits().contentBytes;
  const int threads = WorkersFor(static_cast<int>(pages.size()));
  // Hands out page indices, each taken by exactly one thread through the atomic increment.
  std::atomic<size_t> next{0};
  auto work = [&] {
    auto worker = Borrow();
    if (!worker) return;
    for (size_t i = next++; i < pages.size(); i = next++) {
      std::string text;
      bool tooLarge = false;
      const bool ok = worker->Text(pages[i], options, &text, &tooLarge);
      if (tooLarge) SetOversized(pages[i], true);
      if (!ok) {
        // A lost worker ends this thread's loop; the other threads take the remaining pages.
        if (worker->lost()) break;
        continue;
      }
      std::lock_guard<std::mutex> g(mutex_);
      // A text that would push the total past the budget is dropped. A smaller text later may
      // still fit.
      if (textBytes_ + static_cast<int64_t>(text.size()) > budget) continue;
      textBytes_ += static_cast<int64_t>(text.size());
      texts_[{pages[i], options}] = std::move(text);
    }
    Return(std::move(worker));
  };
  std::vector<std::thread> helpers;
  // Starts threads − 1 helpers, because the calling thread works as well.
  for (int i = 1; i < threads; ++i) helpers.emplace_back(work);
  work();
  // Joined before returning because `work` captures `next` and `pages` by reference.
  for (auto& t : helpers) t.join();
}

bool PopplerPool::TakeText(int page, int options, std::string* utf8) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = texts_.find({page, options});
  if (it == texts_.end()) return false;
  *utf8 = std::move(it->second);
  // Taking a text frees its bytes from the budget for later ReadTexts calls.
  textBytes_ -= static_cast<int64_t>(utf8->size());
  texts_.erase(it);
  return true;
}

}  // namespace velmora::pdf::detail
