// The runtime's file operations: argument checks and dispatch to the
// file's driver; driver registry; memo and blob buffers; properties.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <atomic>
#include <mutex>

#include "internal.h"
#include "velmora/runtime/errors.h"
#include "velmora/runtime/paths.h"
#include "velmora/runtime/text.h"

namespace db {

namespace {

// Pairs a driver name, as a declaration stores it, with the function that yields that driver's
// object.
struct Registered {
  const char* name;
  Driver& (*get)();
};

// A driver's slot is its index in this table. DriverEntryFor hands out kEntryBase + slot + 1, so
// reordering rows changes entries already handed out.
const Registered kDrivers[] = {
    {"ISAM", &IsamDriver}, {"BASIC", &BasicDriver}, {"DOS", &DosDriver}, {"TAVREL", &TavrelDriver}};
constexpr uint32_t kEntryBase = 0x56460000;  // entries are kEntryBase + n
// SQL entries start at kSqlEntryBase + 1, since SqlDriverSlot gives 0 for an unknown name.
// DriverNameFor tells the two ranges apart by this base.
constexpr uint32_t kSqlEntryBase = kEntryBase + 0x100;  // registered SQL drivers

// Case-insensitive match: each character of `name` goes through Upper1252 and is compared with the
// capitalised registered name. "Isam" gives 0, "tavrel" gives 3, and an unknown name gives -1.
int DriverSlot(std::string_view name) {
  for (size_t i = 0; i < std::size(kDrivers); ++i) {
    std::string_view reg = kDrivers[i].name;
    if (reg.size() != name.size()) continue;
    bool same = true;
    for (size_t c = 0; c < reg.size() && same; ++c)
      same = Upper1252(static_cast<uint8_t>(name[c])) == static_cast<uint8_t>(reg[c]);
    if (same) return static_cast<int>(i);
  }
  return -1;
}

// The driver of a declaration, or nullptr with error 90 set.
Driver* DriverOf(const FileDecl& f) {
  // Built-in drivers are tried first. Only a name none of them matches goes to the SQL registry.
  int slot = DriverSlot(f.DriverName());
  if (slot < 0) {
    if (Driver* sql = SqlDriverFor(f.DriverName())) return sql;
    rt::SetFileError(rt::kDriverError, 0,
                     "File driver not registered: " + f.DriverName(), f.Name());
    return nullptr;
  }
  // Returns the address of the object the registered function yields. TavrelDriver's is a
  // function-local static, so the pointer stays valid for later calls.
  return &kDrivers[slot].get();
}

// The driver of an open declaration, or nullptr with error 37 set.
Driver* OpenDriver(const FileDecl& f) {
  // An open declaration is one holding a state. The driver recorded in that state at open time is
  // used; the name is not looked up again.
  if (!f.State()) {
    rt::SetError(rt::kFileNotOpen);
    return nullptr;
  }
  return f.State()->driver;
}

// Guards gHook, because SetOpenHook may replace it while HookedOpen reads it.
std::mutex gHookMutex;
OpenHookFn gHook;

}  // namespace

// The byte is passed to rt::UpperChar reinterpreted as a char and converted back.
uint8_t Upper1252(uint8_t c) {
  return static_cast<uint8_t>(rt::UpperChar(static_cast<char>(c)));
}

bool PathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Never overwrites: the "x" flag makes fopen fail when `to` already exists. On any read, write,
// flush or close failure the partial target is removed, so false leaves no copy.
bool CopyFileBytes(const std::string& from, const std::string& to) {
  FILE* in = std::fopen(from.c_str(), "rb");
  if (!in) return false;
  FILE* out = std::fopen(to.c_str(), "wbx");
  if (!out) {
    std::fclose(in);
    return false;
  }
  char buf[65536];
  size_t n;
  bool ok = true;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
    if (std::fwrite(buf, 1, n, out) != n) ok = false;
  // fread returning 0 means either end of file or an error. ferror tells the two apart.
  if (std::ferror(in)) ok = false;
  std::fclose(in);
  // Flushing before close lets a delayed write failure count against the copy.
  if (std::fflush(out) != 0) ok = false;
  if (std::fclose(out) != 0) ok = false;
  if (!ok) std::remove(to.c_str());
  return ok;
}

// Returns 0 both for an empty file and when fstat fails.
uint64_t HostFileSize(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// A single pread, so fewer than `length` bytes come back near the end of the file. A read error
// gives an empty vector with access denied. Success clears the error even when 0 bytes were read.
std::vector<uint8_t> ReadHostBytes(int fd, uint64_t position, uint32_t length) {
  std::vector<uint8_t> out(length);
  ssize_t n = ::pread(fd, out.data(), length, static_cast<off_t>(position));
  if (n < 0) {
    rt::SetError(rt::kAccessDenied);
    return {};
  }
  out.resize(static_cast<size_t>(n));
  rt::ClearError();
  return out;
}

// Reports an unsupported operation as a driver error naming both, e.g. "PUT is not supported by
// the TAVREL driver".
void NotSupported(const FileDecl& f, std::string_view what) {
  rt::SetFileError(rt::kDriverError, 0,
                   std::string(what) + " is not supported by the " +
                       f.DriverName() + " driver",
                   f.Name());
}

uint32_t FileDecl::DriverEntry() const { return DriverEntryFor(driver_); }

// ISAM gives kEntryBase + 1 and TAVREL kEntryBase + 4. A name neither registry knows gives 0.
uint32_t DriverEntryFor(std::string_view driverName) {
  int slot = DriverSlot(driverName);
  if (slot >= 0) return kEntryBase + static_cast<uint32_t>(slot) + 1;
  uint32_t sql = SqlDriverSlot(driverName);
  return sql == 0 ? 0 : kSqlEntryBase + sql;
}

// Inverse of DriverEntryFor. An entry at or below kEntryBase, or above the built-in range up to
// kSqlEntryBase, gives an empty name.
std::string DriverNameFor(uint32_t entry) {
  if (entry > kSqlEntryBase) return SqlDriverName(entry - kSqlEntryBase);
  if (entry <= kEntryBase || entry > kEntryBase + std::size(kDrivers)) return {};
  return kDrivers[entry - kEntryBase - 1].name;
}

std::string HostPath(std::string_view windowsName) {
  // "file\!table" names a table inside the file.
  size_t bang = windowsName.find("\\!");
  // With no "\!", find returns npos and substr keeps the whole name. Otherwise only the part
  // before it names the host file.
  return rt::HostPath(windowsName.substr(0, bang));
}

// ---- default answers of a driver

void Driver::Build(FileDecl& f) { NotSupported(f, "BUILD"); }
// The base versions from here on are what a driver inherits unless it overrides them. Most report
// the operation as unsupported; a few succeed with a default.
void Driver::Add(FileDecl& f, uint32_t) { NotSupported(f, "ADD with a length"); }
void Driver::Remove(FileDecl& f) {
  std::string path = HostPath(f.Name());
  // After a failed remove, a path that still exists means access denied; otherwise it was not
  // found.
  if (std::remove(path.c_str()) != 0)
    rt::SetError(PathExists(path) ? rt::kAccessDenied : rt::kFileNotFound);
  else
    rt::ClearError();
}
void Driver::Copy(FileDecl& f, std::string_view target) {
  std::string from = HostPath(f.Name()), to = HostPath(target);
  if (!PathExists(from)) return rt::SetError(rt::kFileNotFound);
  // An existing target is refused, so a copy never overwrites.
  if (PathExists(to) || !CopyFileBytes(from, to))
    return rt::SetError(rt::kAccessDenied);
  rt::ClearError();
}
void Driver::Rename(FileDecl& f, std::string_view target) {
  std::string from = HostPath(f.Name()), to = HostPath(target);
  if (!PathExists(from)) return rt::SetError(rt::kFileNotFound);
  // The existence check comes first because std::rename would replace an existing target.
  if (PathExists(to) || std::rename(from.c_str(), to.c_str()) != 0)
    return rt::SetError(rt::kAccessDenied);
  rt::ClearError();
}
void Driver::Set(FileDecl& f, int key) {
  if (key != 0) return NotSupported(f, "SET on a key");
  NotSupported(f, "SET");
}
void Driver::SetFromRecord(FileDecl& f, int) { NotSupported(f, "SET on a key"); }
void Driver::SetAtPosition(FileDecl& f, std::string_view) { NotSupported(f, "SET"); }
void Driver::Previous(FileDecl& f) { NotSupported(f, "PREVIOUS"); }
void Driver::Get(FileDecl& f, int) { NotSupported(f, "GET by key"); }
void Driver::GetAtPosition(FileDecl& f, std::string_view) { NotSupported(f, "GET"); }
std::string Driver::Position(FileDecl& f) {
  NotSupported(f, "POSITION");
  return {};
}
// By default, rereading a position is the same as getting the record at it.
void Driver::Reget(FileDecl& f, std::string_view position) {
  GetAtPosition(f, position);
}
// Append defaults to Add, so a driver whose Add works need not override Append.
void Driver::Append(FileDecl& f) { Add(f); }
void Driver::Put(FileDecl& f) { NotSupported(f, "PUT"); }
void Driver::Delete(FileDecl& f) { NotSupported(f, "DELETE"); }
uint32_t Driver::Records(FileDecl& f) {
  NotSupported(f, "RECORDS");
  return 0;
}
bool Driver::Duplicate(FileDecl&, int) {
  rt::ClearError();
  return false;
}
// Default numbering: one past the highest number the caller found.
int64_t Driver::ReserveNumber(FileDecl&, int, int, int64_t highest) {
  rt::ClearError();
  return highest + 1;
}
// An existing file is left as is with the error cleared. Only a missing one is created.
void Driver::CreateMissing(FileDecl& f) {
  if (PathExists(HostPath(f.Name()))) return rt::ClearError();
  Create(f);
}
// The default logout fails with a driver error; EndLogout then succeeds without doing anything.
bool Driver::BeginLogout(FileDecl&, int) {
  rt::SetError(rt::kDriverError);
  return false;
}
bool Driver::EndLogout(FileDecl&, bool) {
  rt::ClearError();
  return true;
}
void Driver::Stream(FileDecl&) { rt::ClearError(); }
void Driver::Flush(FileDecl&) { rt::ClearError(); }
std::string Driver::Send(FileDecl&, std::string_view) {
  rt::ClearError();
  return {};
}
std::vector<uint8_t> Driver::ReadBytes(FileDecl& f, uint64_t, uint32_t) {
  NotSupported(f, "reading bytes");
  return {};
}
uint64_t Driver::FileSize(FileDecl& f) {
  NotSupported(f, "BYTES");
  return 0;
}

// ---- opening and structure

void Open(FileDecl& f, uint32_t mode) {
  // A second Open is refused before any driver lookup. On success the driver installs the state
  // itself.
  if (f.State()) return rt::SetError(rt::kFileAlreadyOpen);
  if (Driver* d = DriverOf(f)) d->Open(f, mode);
}

void Create(FileDecl& f) {
  if (Driver* d = DriverOf(f)) d->Create(f);
}

bool WritesCannotGoOn(const FileDecl& f) {
  // False for a closed declaration or a state without a driver; otherwise the driver decides.
  return f.State() && f.State()->driver && f.State()->driver->WritesCannotGoOn(f);
}

void CreateMissing(FileDecl& f) {
  if (Driver* d = DriverOf(f)) d->CreateMissing(f);
}

void Close(FileDecl& f) {
  if (Driver* d = OpenDriver(f)) d->Close(f);
}

bool IsOpen(const FileDecl& f) { return f.State() != nullptr; }

void Build(FileDecl& f) {
  if (Driver* d = OpenDriver(f)) d->Build(f);
}

void Remove(FileDecl& f) {
  // Removing and renaming need the file closed; Copy below does not check.
  if (f.State()) return rt::SetError(rt::kAccessDenied);
  if (Driver* d = DriverOf(f)) d->Remove(f);
}

void Copy(FileDecl& f, std::string_view target) {
  if (Driver* d = DriverOf(f)) d->Copy(f, target);
}

void Rename(FileDecl& f, std::string_view target) {
  if (f.State()) return rt::SetError(rt::kAccessDenied);
  if (Driver* d = DriverOf(f)) d->Rename(f, target);
}

namespace {
// Shared by all threads. SetLockWait stores a negative value as 0.
std::atomic<int> gLockWait{30};
}  // namespace

void SetLockWait(int seconds) { gLockWait = std::max(seconds, 0); }
int LockWait() { return gLockWait; }

void SetOpenHook(OpenHookFn hook) {
  std::lock_guard<std::mutex> lock(gHookMutex);
  gHook = std::move(hook);
}

// The hook is copied under the lock and called after the lock is released, so a hook may itself
// call SetOpenHook. With no hook set, the plain Open runs.
void HookedOpen(FileDecl& f, uint32_t mode) {
  OpenHookFn hook;
  {
    std::lock_guard<std::mutex> lock(gHookMutex);
    hook = gHook;
  }
  if (hook)
    hook(f, mode);
  else
    Open(f, mode);
}

// ---- sequential and keyed access

void Set(FileDecl& f, int key) {
  if (Driver* d = OpenDriver(f)) d->Set(f, key);
}
void SetFromRecord(FileDecl& f, int key) {
  if (Driver* d = OpenDriver(f)) d->SetFromRecord(f, key);
}
void SetAtPosition(FileDecl& f, std::string_view position) {
  if (Driver* d = OpenDriver(f)) d->SetAtPosition(f, position);
}
void Next(FileDecl& f) {
  if (Driver* d = OpenDriver(f)) d->Next(f);
}
void Previous(FileDecl& f) {
  if (Driver* d = OpenDriver(f)) d->Previous(f);
}
void Get(FileDecl& f, int key) {
  if (Driver* d = OpenDriver(f)) d->Get(f, key);
}
void GetAtPosition(FileDecl& f, std::string_view position) {
  if (Driver* d = OpenDriver(f)) d->GetAtPosition(f, position);
}
std::string Position(FileDecl& f) {
  if (Driver* d = OpenDriver(f)) return d->Position(f);
  return {};
}
void Reget(FileDecl& f, std::string_view position) {
  if (Driver* d = OpenDriver(f)) d->Reget(f, position);
}
void Add(FileDecl& f) {
  if (Driver* d = OpenDriver(f)) d->Add(f);
}
void Add(FileDecl& f, uint32_t length) {
  if (Driver* d = OpenDriver(f)) d->Add(f, length);
}
void Append(FileDecl& f) {
  if (Driver* d = OpenDriver(f)) d->Append(f);
}
void Put(FileDecl& f) {
  if (Driver* d = OpenDriver(f)) d->Put(f);
}
void Delete(FileDecl& f) {
  if (Driver* d = OpenDriver(f)) d->Delete(f);
}
uint32_t Records(FileDecl& f) {
  if (Driver* d = OpenDriver(f)) return d->Records(f);
  return 0;
}
bool Duplicate(FileDecl& f, int key) {
  if (Driver* d = OpenDriver(f)) return d->Duplicate(f, key);
  return false;
}
int64_t ReserveNumber(FileDecl& f, int key, int component, int64_t highest) {
  Driver* d = OpenDriver(f);
  if (!d) return 0;
  // key is 1-based among the declaration's keys, and component is 1-based among that key's
  // components. For a key with 2 components, component 3 fails with invalid index before the
  // driver is asked.
  if (key < 1 || static_cast<size_t>(key) > f.Keys().size() || component < 1 ||
      static_cast<size_t>(component) > f.Keys()[static_cast<size_t>(key - 1)].components.size()) {
    rt::SetError(rt::kInvalidIndex);
    return 0;
  }
  return d->ReserveNumber(f, key, component, highest);
}

// ---- batches

void Stream(FileDecl& f) {
  if (Driver* d = OpenDriver(f)) d->Stream(f);
}
void Flush(FileDecl& f) {
  if (Driver* d = OpenDriver(f)) d->Flush(f);
}

// ---- driver commands and properties

std::string Send(FileDecl& f, std::string_view command) {
  // An open file's command goes to its state's driver. A closed file's goes to the driver found by
  // name, so commands can reach a driver before opening.
  if (f.State()) return f.State()->driver->Send(f, command);
  if (Driver* d = DriverOf(f)) return d->Send(f, command);
  return {};
}

std::string GetProperty(const FileDecl& f, Prop p) {
  // Each property read starts from a cleared error; only the cases below set a new one.
  rt::ClearError();
  switch (p) {
    case Prop::Name: return f.Name();
    case Prop::Owner: return f.Owner();
    case Prop::Driver: return f.DriverName();
    case Prop::Label: return f.Label();
    case Prop::Attributes: return std::to_string(f.Attributes());
    case Prop::Create: return (f.Attributes() & kAttrCreate) ? "1" : "0";
    case Prop::Records:
      if (f.State())
        return std::to_string(f.State()->driver->Records(const_cast<FileDecl&>(f)));
      rt::SetError(rt::kFileNotOpen);
      return {};
    case Prop::Sql: {
      std::string statement;
      GetSqlStatement(f, statement);
      return statement;
    }
    case Prop::DriverLogout:
      return {};
    case Prop::EndResult:
    case Prop::Statement:
    case Prop::ServerVersion: {
      // A closed file has no result or statement; only the version needs
      // the connection.
      std::string out;
      // For end result and statement, a failed read leaves the error cleared.
      if (!GetSqlFileProperty(f, p, out) && p == Prop::ServerVersion) rt::SetError(rt::kFileNotOpen);
      return out;
    }
  }
  return {};
}

void SetProperty(FileDecl& f, Prop p, std::string_view value) {
  rt::ClearError();
  switch (p) {
    case Prop::Name:
      // A table's name only names it in statements: it may change while
      // the file is open.
      if (f.State() && !IsOpenSqlFile(f)) return rt::SetError(rt::kAccessDenied);
      f.SetName(std::string(value));
      return;
    case Prop::Owner:
      f.SetOwner(std::string(value));
      return;
    case Prop::Create: {
      // Any non-empty value other than "0" sets the bit, so "00" turns it on.
      bool on = !value.empty() && value != "0";
      f.SetAttributes(on ? (f.Attributes() | kAttrCreate)
                         : (f.Attributes() & ~kAttrCreate));
      return;
    }
    case Prop::Attributes: {
      // Non-digit characters are skipped, so "1a2" reads as 12. The result is cut to 8 bits: "300"
      // stores 44.
      unsigned v = 0;
      for (char c : value)
        if (c >= '0' && c <= '9') v = v * 10 + static_cast<unsigned>(c - '0');
      f.SetAttributes(static_cast<uint8_t>(v));
      return;
    }
    case Prop::Sql:
      if (!f.State()) return rt::SetError(rt::kFileNotOpen);
      SetSqlStatement(f, value);  // the other drivers have no use for it
      return;
    case Prop::DriverLogout:
      return;  // the ISAM drivers have no use for this
    case Prop::EndResult:
    case Prop::Statement:
      SetSqlFileProperty(f, p, value);
      return;
    case Prop::ServerVersion:
      rt::SetError(rt::kAccessDenied);
      return;
    case Prop::Driver:
    case Prop::Label:
    case Prop::Records:
      rt::SetError(rt::kAccessDenied);
      return;
  }
}

// ---- memos and blobs of the current record

namespace {
// A valid index clears the error, so callers report success even when they then return nothing.
MemoDesc* MemoAt(FileDecl& f, int memo) {
  if (memo < 0 || static_cast<size_t>(memo) >= f.Memos().size()) {
    rt::SetError(rt::kDriverError, "No such memo or blob");
    return nullptr;
  }
  rt::ClearError();
  return &f.Memos()[static_cast<size_t>(memo)];
}
// Text memos hold at most their declared size.
uint64_t MemoLimit(const MemoDesc& m) {
  // Other kinds, and text memos of size 0, are bounded only by UINT32_MAX bytes.
  return (m.kind == kMemoText && m.size > 0) ? m.size : UINT32_MAX;
}
}  // namespace

uint32_t BlobSize(const FileDecl& f, int memo) {
  MemoDesc* m = MemoAt(const_cast<FileDecl&>(f), memo);
  return m ? static_cast<uint32_t>(m->data.size()) : 0;
}

void BlobSetSize(FileDecl& f, int memo, uint32_t size) {
  if (MemoDesc* m = MemoAt(f, memo))
    m->data.resize(static_cast<size_t>(std::min<uint64_t>(size, MemoLimit(*m))), 0);
}

std::vector<uint8_t> BlobRead(const FileDecl& f, int memo, uint32_t offset,
                              uint32_t length) {
  MemoDesc* m = MemoAt(const_cast<FileDecl&>(f), memo);
  // An offset at or past the end gives an empty result, not an error.
  if (!m || offset >= m->data.size()) return {};
  size_t n = std::min<size_t>(length, m->data.size() - offset);
  return {m->data.begin() + offset, m->data.begin() + static_cast<ptrdiff_t>(offset + n)};
}

void BlobWrite(FileDecl& f, int memo, uint32_t offset,
               const std::vector<uint8_t>& bytes) {
  MemoDesc* m = MemoAt(f, memo);
  if (!m) return;
  // Worked in 64 bits so offset plus length cannot wrap. For a 10-byte text memo, offset 8 with 5
  // bytes gives end 13, cut to 10, and writes 2 bytes.
  uint64_t end = uint64_t{offset} + bytes.size();
  uint64_t limit = MemoLimit(*m);
  if (end > limit) end = limit;
  if (offset >= end) return;
  // Writing past the current end grows the data with zeros, filling any gap before `offset`.
  if (m->data.size() < end) m->data.resize(static_cast<size_t>(end), 0);
  std::copy(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(end - offset),
            m->data.begin() + offset);
}

// Takes the caller's bytes by swap, first cut to the limit. Afterwards `bytes` holds the memo's
// previous contents.
void BlobAssign(FileDecl& f, int memo, std::vector<uint8_t>& bytes) {
  MemoDesc* m = MemoAt(f, memo);
  if (!m) return;
  const uint64_t limit = MemoLimit(*m);
  if (bytes.size() > limit) bytes.resize(static_cast<size_t>(limit));
  m->data.swap(bytes);
}

// ---- DOS driver extras

std::vector<uint8_t> ReadBytes(FileDecl& f, uint64_t position, uint32_t length) {
  if (Driver* d = OpenDriver(f)) return d->ReadBytes(f, position, length);
  return {};
}

uint64_t FileSize(FileDecl& f) {
  if (Driver* d = OpenDriver(f)) return d->FileSize(f);
  return 0;
}

}  // namespace db
