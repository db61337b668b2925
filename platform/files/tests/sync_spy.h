#pragma once
// An fsync and fdatasync of the test executable's own, in front of the C
// library's: they record which files and folders are synced while
// recording is on (and which of them by a thread that held the runtime
// lock), and fsync fails the syncs of folders while asked to, as a disk
// that fails them would. Include it in one source file of an executable only
// (it defines fsync and fdatasync).
#include <errno.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <string>

#include "velmora/runtime/threads.h"

namespace syncspy {

inline std::mutex gSyncMutex;
inline bool gRecordSyncs = false, gFailFolderSyncs = false;
// The paths synced since recording was last turned on; those synced by a
// thread that held the runtime lock.
inline std::set<std::string> gSynced, gSyncedHoldingRuntimeLock;

// Turns recording on (forgetting what was recorded) or off.
inline void Record(bool on) {
  std::lock_guard<std::mutex> lock(gSyncMutex);
  if (on) {
    gSynced.clear();
    gSyncedHoldingRuntimeLock.clear();
  }
  gRecordSyncs = on;
}

// Makes the syncs of folders fail with EIO, or succeed again.
inline void FailFolderSyncs(bool on) {
  std::lock_guard<std::mutex> lock(gSyncMutex);
  gFailFolderSyncs = on;
}

// Records a sync of `fd`; false when it is to fail (errno set): a
// folder's, while folder syncs fail and `mayFail`.
inline bool Synced(int fd, bool mayFail) {
  std::lock_guard<std::mutex> lock(gSyncMutex);
  if (gRecordSyncs) {
    char buf[PATH_MAX];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    if (n > 0) {
      gSynced.insert(std::string(buf, static_cast<size_t>(n)));
      if (rt::HoldsThreadLock()) gSyncedHoldingRuntimeLock.insert(std::string(buf, static_cast<size_t>(n)));
    }
  }
  struct stat st;
  if (mayFail && gFailFolderSyncs && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EIO;
    return false;
  }
  return true;
}

}  // namespace syncspy

extern "C" int fsync(int fd) {
  if (!syncspy::Synced(fd, true)) return -1;
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd) {
  if (!syncspy::Synced(fd, false)) return -1;
  return static_cast<int>(::syscall(SYS_fdatasync, fd));
}
