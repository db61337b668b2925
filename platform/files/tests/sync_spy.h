#pragma once
// An fsync of the test executable's own, in front of the C library's:
// it records which files and folders are synced while recording is on,
// and fails the syncs of folders while asked to, as a disk that fails
// them would. Include it in one source file of an executable only (it
// defines fsync).
#include <errno.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <string>

namespace syncspy {

inline std::mutex gSyncMutex;
inline bool gRecordSyncs = false, gFailFolderSyncs = false;
// The paths synced since recording was last turned on.
inline std::set<std::string> gSynced;

// Turns recording on (forgetting what was recorded) or off.
inline void Record(bool on) {
  std::lock_guard<std::mutex> lock(gSyncMutex);
  if (on) gSynced.clear();
  gRecordSyncs = on;
}

// Makes the syncs of folders fail with EIO, or succeed again.
inline void FailFolderSyncs(bool on) {
  std::lock_guard<std::mutex> lock(gSyncMutex);
  gFailFolderSyncs = on;
}

}  // namespace syncspy

extern "C" int fsync(int fd) {
  {
    using namespace syncspy;
    std::lock_guard<std::mutex> lock(gSyncMutex);
    if (gRecordSyncs) {
      char buf[PATH_MAX];
      std::string link = "/proc/self/fd/" + std::to_string(fd);
      ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
      if (n > 0) gSynced.insert(std::string(buf, static_cast<size_t>(n)));
    }
    struct stat st;
    if (gFailFolderSyncs && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      errno = EIO;
      return -1;
    }
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}
