#include "velmora/runtime/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "velmora/runtime/text.h"

namespace rt {

std::string HostPath(std::string_view windowsName) {
  std::string s(windowsName);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  for (char& c : s)
    if (c == '\\') c = '/';
  while (s.size() > 2 && s.compare(0, 2, "./") == 0) s.erase(0, 2);
  return ToUtf8(s);
}

std::string ShownPath(std::string_view windowsName) {
  std::string s(windowsName);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

std::string WindowsPath(std::string_view hostPath) {
  std::string s = FromUtf8(hostPath);
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

namespace {

bool Carried(const std::string& host) { return ToUtf8(FromUtf8(host)) == host; }

// The program's private folder of links: made for this user alone, in the
// session's runtime folder, else in the temporary one. "" when neither
// gives a folder the runtime can carry that belongs to this user.
std::string LinkFolder() {
  std::vector<std::string> bases;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) bases.push_back(run);
  bases.push_back("/tmp");
  for (const std::string& base : bases) {
    const std::string folder = base + "/velmora-links-" + std::to_string(::geteuid());
    if (!Carried(folder)) continue;
    ::mkdir(folder.c_str(), 0700);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) == 0)
      return folder;
  }
  return {};
}

}  // namespace

std::string CarriedPath(std::string_view hostPath) {
  namespace fs = std::filesystem;
  const std::string host(hostPath);
  if (Carried(host)) return WindowsPath(host);
  const std::string folder = LinkFolder();
  if (folder.empty()) return WindowsPath(host);
  std::error_code ec;
  const fs::path target = fs::absolute(host, ec).lexically_normal();
  // the name keeps what the code page has; a folder per target keeps two
  // targets of the same carried name apart
  std::string name = FromUtf8(target.filename().string());
  for (char& c : name)
    if (c == '?') c = '_';
  char hash[20];
  std::snprintf(hash, sizeof hash, "%016zx", std::hash<std::string>{}(target.string()));
  const fs::path dir = fs::path(folder) / hash;
  fs::create_directory(dir, ec);
  const fs::path link = dir / ToUtf8(name);
  if (fs::read_symlink(link, ec) != target) {
    fs::remove(link, ec);
    fs::create_symlink(target, link, ec);
    if (ec) return WindowsPath(host);
  }
  return WindowsPath(link.string());
}

namespace {

bool Sync(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  const int err = errno;
  ::close(fd);
  errno = err;
  return ok;
}

}  // namespace

bool SyncFile(const std::string& hostPath) { return Sync(hostPath, O_RDONLY); }

bool SyncFolderOf(const std::string& hostPath) {
  std::string dir = std::filesystem::path(hostPath).parent_path().string();
  return Sync(dir.empty() ? "." : dir, O_RDONLY | O_DIRECTORY);
}

}  // namespace rt
