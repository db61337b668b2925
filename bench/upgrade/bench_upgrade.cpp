// bench_upgrade: the upgrade engine converting PageControls records (one
// field added, one retyped) beside SQLite copying the same rows at its
// best: into a new file without a journal (journal_mode=OFF), with
// INSERT INTO new SELECT ... FROM old into a table with the same indexes,
// in one transaction whose commit is the one sync, the file's close
// inside the time. That is what the engine's work file is; the engine
// also keeps the old file safe (its move aside, its journal) and puts the
// new file in place.
//
// The two run in pairs, in turns (ours first in one round, SQLite first
// in the next), each on a fresh copy of the same files, so that a shared
// machine's load falls on both alike. For each size it prints each
// round's elapsed and CPU times and ratio (ours over SQLite), then the
// median of the rounds' ratios (elapsed and CPU), with each side's best
// time. Beside them, SQLite copying the rows in the engine's stored form
// (RunStoredForm) shows how much of the ratio that form's size accounts
// for: its time over SQLite's own copy is the least ratio the engine can
// reach while it stores its rows that way.
//
// Usage: bench_upgrade [--rounds N] [records ...]
//   (default 4 rounds of 1000, 10000, 100000 and 1000000 records; runs in
//   scratch folders under /tmp)
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "run_timing.h"
#include "velmora/data/dictionary.h"
#include "velmora/files/files.h"
#include "velmora/runtime/cmdline.h"
#include "velmora/runtime/errors.h"
#include "velmora/runtime/paths.h"
#include "velmora/upgrade/registration.h"
#include "velmora/upgrade/upgrade_file.h"

namespace {

using bench::Cpu;
using bench::Median;
using bench::Now;
using bench::Took;

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "bench_upgrade: %s failed (%d %s %s)\n", what, rt::ErrorCode(), rt::ErrorText().c_str(),
               rt::FileErrorText().c_str());
  std::exit(1);
}

void CheckSql(int rc, sqlite3* db, const char* what) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
  std::fprintf(stderr, "bench_upgrade: %s failed: %s\n", what, sqlite3_errmsg(db));
  std::exit(1);
}

// The previous PageControls: the current declaration without its last
// field (added since) and with CONTROLX a SHORT (a LONG since).
constexpr const char* kAdded = "PAG:HIDDEN";
constexpr const char* kRetyped = "PAG:CONTROLX";

std::unique_ptr<db::FileDecl> Previous(const db::FileDecl& now) {
  db::DeclBuilder b(now.Label(), now.Prefix());
  b.Driver(now.DriverName()).Name(now.Name()).Attributes(now.Attributes());
  for (const db::FieldInfo& f : now.Fields()) {
    if (f.label == kAdded) continue;
    std::string name = f.label.substr(f.label.find(':') + 1);
    if (f.label == kRetyped)
      b.Field(db::Type::Short, name);
    else if (f.type == db::Type::String || f.type == db::Type::CString)
      b.Field(f.type, name, f.size);
    else
      b.Field(f.type, name);
  }
  for (const db::KeyDesc& k : now.Keys()) b.Key(k.label.substr(k.label.find(':') + 1), k.components, k.attrib);
  return b.Build();
}

void Fill(db::FileDecl& f, int n) {
  f.ClearRecord();
  for (const db::FieldInfo& fi : f.Fields()) {
    uint8_t* p = f.Record() + fi.offset;
    switch (fi.type) {
      case db::Type::Byte: *p = static_cast<uint8_t>(n % 2); break;
      case db::Type::Short: { int16_t v = static_cast<int16_t>(n % 3000); std::memcpy(p, &v, 2); break; }
      case db::Type::Long: { int32_t v = n; std::memcpy(p, &v, 4); break; }
      case db::Type::Real: { double v = n * 0.25; std::memcpy(p, &v, 8); break; }
      case db::Type::CString: std::snprintf(reinterpret_cast<char*>(p), fi.size, "%s %d", fi.label.c_str() + 4, n); break;
      default: break;
    }
  }
}

// One size's files, made once: the old file with the engine's version
// store (under data/ and beside), and the same rows in raw.db.
void Prepare(const std::filesystem::path& dir, int records) {
  std::filesystem::current_path(dir);
  std::filesystem::create_directories("data");
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  rt::SetCommandLine({rt::WindowsPath((dir / "velmora").string()), getenv("BENCH_ADD") ? "/AddRecords" : "/x"});
  const db::FileDecl& now = data::Declaration(data::FileId::PageControls);
  auto old = Previous(now);
  auto gtps = db::DeclBuilder("__GTPS", "__GTPS").Driver("ISAM").Field(db::Type::Byte, "A").Build();
  uint8_t byte = 0;
  upg::ResetRegistration();
  upg::ds_AddDriver("Tps", *gtps, 1, &byte);
  upg::ds_UsingFile(*old, 4, "PAG", "PageControls");

  db::Create(*old);
  db::Open(*old);
  Check(rt::ErrorCode() == 0, "open old");
  db::Stream(*old);
  sqlite3* sql = nullptr;
  CheckSql(sqlite3_open("raw.db", &sql), sql, "open raw");
  CheckSql(sqlite3_exec(sql, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr), sql,
           "pragmas");
  std::string cols, marks;
  int n = 0;
  for (const db::FieldInfo& fi : old->Fields()) {
    std::string c = "c" + std::to_string(++n);
    bool text = fi.type == db::Type::CString || fi.type == db::Type::String;
    bool real = fi.type == db::Type::Real || fi.type == db::Type::SReal;
    cols += (cols.empty() ? "" : ", ") + c + (text ? " TEXT" : real ? " REAL" : " INTEGER");
    marks += std::string(marks.empty() ? "" : ", ") + "?";
  }
  CheckSql(sqlite3_exec(sql, ("CREATE TABLE old (id INTEGER PRIMARY KEY, " + cols + ")").c_str(), nullptr, nullptr,
                        nullptr),
           sql, "create old");
  sqlite3_stmt* ins = nullptr;
  CheckSql(sqlite3_prepare_v2(sql, ("INSERT INTO old VALUES (NULL, " + marks + ")").c_str(), -1, &ins, nullptr), sql,
           "prepare");
  sqlite3_exec(sql, "BEGIN", nullptr, nullptr, nullptr);
  for (int r = 1; r <= records; ++r) {
    Fill(*old, r);
    db::Add(*old);
    Check(rt::ErrorCode() == 0, "add");
    int k = 0;
    for (const db::FieldInfo& fi : old->Fields()) {
      ++k;
      const uint8_t* p = old->Record() + fi.offset;
      switch (fi.type) {
        case db::Type::Byte: sqlite3_bind_int(ins, k, *p); break;
        case db::Type::Short: { int16_t v; std::memcpy(&v, p, 2); sqlite3_bind_int(ins, k, v); break; }
        case db::Type::Long: { int32_t v; std::memcpy(&v, p, 4); sqlite3_bind_int(ins, k, v); break; }
        case db::Type::Real: { double v; std::memcpy(&v, p, 8); sqlite3_bind_double(ins, k, v); break; }
        default: sqlite3_bind_text(ins, k, reinterpret_cast<const char*>(p), -1, SQLITE_TRANSIENT); break;
      }
    }
    CheckSql(sqlite3_step(ins), sql, "insert");
    sqlite3_reset(ins);
  }
  sqlite3_exec(sql, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(ins);
  db::Close(*old);
  sqlite3_close(sql);
  std::filesystem::current_path("/");
}

// Ours: the program declares version 5 and opens the file, which converts it.
Took RunOurs(const std::filesystem::path& dir, int records) {
  std::filesystem::current_path(dir);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  rt::SetCommandLine({rt::WindowsPath((dir / "velmora").string()), getenv("BENCH_ADD") ? "/AddRecords" : "/x"});
  const db::FileDecl& now = data::Declaration(data::FileId::PageControls);
  auto gtps = db::DeclBuilder("__GTPS", "__GTPS").Driver("ISAM").Field(db::Type::Byte, "A").Build();
  uint8_t byte = 0;
  upg::ResetRegistration();
  upg::RVQ().clear();
  upg::ds_AddDriver("Tps", *gtps, 1, &byte);
  auto file = now.Clone();
  upg::ds_UsingFile(*file, 5, "PAG", "PageControls");
  upg::InstallOpenHook();
  const double t0 = Now(), c0 = Cpu();
  db::HookedOpen(*file, 0x42);
  const Took took{Now() - t0, Cpu() - c0};
  Check(rt::ErrorCode() == 0, "the converted open");
  Check(db::Records(*file) == static_cast<uint32_t>(records), "the converted count");
  Check(!upg::RVQ().empty(), "the conversion");
  db::Close(*file);
  std::filesystem::current_path("/");
  return took;
}

// SQLite: a new file with the new table and the same keys, filled from
// the old one, closed.
Took RunSqlite(const std::filesystem::path& dir) {
  const db::FileDecl& now = data::Declaration(data::FileId::PageControls);
  auto old = Previous(now);
  std::string colsNew, select;
  int n = 0;
  for (const db::FieldInfo& fi : old->Fields()) {
    std::string c = "c" + std::to_string(++n);
    bool text = fi.type == db::Type::CString || fi.type == db::Type::String;
    bool real = fi.type == db::Type::Real || fi.type == db::Type::SReal;
    colsNew += (colsNew.empty() ? "" : ", ") + c + (text ? " TEXT" : real ? " REAL" : " INTEGER");
    select += (select.empty() ? "" : ", ") + (fi.label == kRetyped ? "CAST(" + c + " AS INTEGER)" : c);
  }
  colsNew += ", c" + std::to_string(n + 1) + " INTEGER";
  select += ", 0";
  std::string keys;
  int kn = 0;
  for (const db::KeyDesc& k : now.Keys()) {
    std::string comps;
    for (int32_t c : k.components) comps += (comps.empty() ? "c" : ", c") + std::to_string(c);
    keys += "CREATE INDEX k" + std::to_string(++kn) + " ON new (" + comps + ");";
  }
  const std::string attach = "ATTACH '" + (dir / "raw.db").string() + "' AS src;";
  const double t0 = Now(), c0 = Cpu();
  sqlite3* sql = nullptr;
  CheckSql(sqlite3_open((dir / "new.db").c_str(), &sql), sql, "open new");
  // No journal, the commit's sync the only one; the cache of the engine's
  // work file.
  CheckSql(sqlite3_exec(sql, ("PRAGMA journal_mode=OFF; PRAGMA synchronous=FULL; PRAGMA cache_size=-65536; " + attach)
                                 .c_str(),
                        nullptr, nullptr, nullptr),
           sql, "pragmas");
  CheckSql(sqlite3_exec(sql,
                        ("BEGIN; CREATE TABLE new (id INTEGER PRIMARY KEY, " + colsNew + "); INSERT INTO new SELECT id, " +
                         select + " FROM src.old; " + keys + " COMMIT;")
                            .c_str(),
                        nullptr, nullptr, nullptr),
           sql, "insert select");
  CheckSql(sqlite3_close(sql), nullptr, "close new");
  return {Now() - t0, Cpu() - c0};
}

// SQLite at its best copying the rows as the engine stores them (record
// images with their checksums and the encoded keys, from the converted
// file): the same settings as RunSqlite, into a table and indexes made
// as the converted file's are. Not a side of the pairs: it shows how much
// of the ratio the stored form's size accounts for.
Took RunStoredForm(const std::filesystem::path& dir) {
  const std::string converted = (dir / "data" / "pagecont.tps").string();
  const double t0 = Now(), c0 = Cpu();
  sqlite3* sql = nullptr;
  CheckSql(sqlite3_open((dir / "stored.db").c_str(), &sql), sql, "open stored");
  CheckSql(sqlite3_exec(sql,
                        ("PRAGMA journal_mode=OFF; PRAGMA synchronous=FULL; PRAGMA cache_size=-65536; ATTACH '" +
                         converted + "' AS src;")
                            .c_str(),
                        nullptr, nullptr, nullptr),
           sql, "pragmas");
  std::string table, indexes;
  sqlite3_stmt* st = nullptr;
  CheckSql(sqlite3_prepare_v2(sql, "SELECT type, sql FROM src.sqlite_master WHERE tbl_name = 'd' AND sql IS NOT NULL",
                              -1, &st, nullptr),
           sql, "schema");
  while (sqlite3_step(st) == SQLITE_ROW) {
    const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    const std::string text = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    (type == "table" ? table : indexes) += text + ";";
  }
  sqlite3_finalize(st);
  CheckSql(sqlite3_exec(sql, ("BEGIN; " + table + " INSERT INTO main.d SELECT * FROM src.d; " + indexes + " COMMIT;").c_str(),
                        nullptr, nullptr, nullptr),
           sql, "stored copy");
  CheckSql(sqlite3_close(sql), nullptr, "close stored");
  return {Now() - t0, Cpu() - c0};
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 4;
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else
      sizes.push_back(std::atoi(argv[i]));
  }
  if (sizes.empty()) sizes = {1000, 10000, 100000, 1000000};
  const db::FileDecl& now = data::Declaration(data::FileId::PageControls);
  for (int records : sizes) {
    char tmpl[] = "/tmp/bench_upgrade_XXXXXX";
    const std::filesystem::path base = ::mkdtemp(tmpl);
    const std::filesystem::path pristine = base / "pristine";
    std::filesystem::create_directories(pristine);
    Prepare(pristine, records);
    double ours = 1e300, raw = 1e300, stored = 1e300, bytesRatio = 0;
    std::vector<double> ratios, storedRatios, cpuRatios, floorRatios;
    for (int r = 0; r < rounds; ++r) {
      // Each round converts a fresh copy of the same files; the page
      // cache holds them as it holds the user's old file.
      const std::filesystem::path dir = base / ("round" + std::to_string(r));
      std::filesystem::copy(pristine, dir, std::filesystem::copy_options::recursive);
      Took o, s;
      const bool oursFirst = r % 2 == 0;
      if (oursFirst) {
        o = RunOurs(dir, records);
        s = RunSqlite(dir);
      } else {
        s = RunSqlite(dir);
        o = RunOurs(dir, records);
      }
      const Took f = RunStoredForm(dir);
      bytesRatio = double(std::filesystem::file_size(dir / "stored.db")) /
                   double(std::filesystem::file_size(dir / "new.db"));
      std::filesystem::remove_all(dir);
      stored = std::min(stored, f.wall);
      storedRatios.push_back(o.wall / f.wall);
      floorRatios.push_back(f.wall / s.wall);
      ours = std::min(ours, o.wall);
      raw = std::min(raw, s.wall);
      ratios.push_back(o.wall / s.wall);
      cpuRatios.push_back(o.cpu / s.cpu);
      std::printf("  %d records, round %d (%s first): ours %.3f s (cpu %.3f), sqlite %.3f s (cpu %.3f), ratio %.2f "
                  "(cpu %.2f); sqlite copying the stored form %.3f s (cpu %.3f)\n",
                  records, r + 1, oursFirst ? "ours" : "sqlite", o.wall, o.cpu, s.wall, s.cpu, o.wall / s.wall,
                  o.cpu / s.cpu, f.wall, f.cpu);
      std::fflush(stdout);
    }
    std::printf("upgrade %d records of %u bytes (%s added, %s retyped), %d pairs: ours best %.3f s %.0f records/s, "
                "sqlite at its best (new file, no journal, one sync, close timed) best %.3f s %.0f records/s, "
                "ratio %.2f (median of the pairs; of their cpu times %.2f)\n",
                records, now.RecordLength(), kAdded, kRetyped, rounds, ours, records / ours, raw, records / raw,
                Median(ratios), Median(cpuRatios));
    std::printf("  (sqlite at its best copying the engine's stored rows, %.1f times the bytes of its own table: "
                "best %.3f s, %.2f times its own copy, ours over it %.2f)\n",
                bytesRatio, stored, Median(floorRatios), Median(storedRatios));
    std::fflush(stdout);
    std::filesystem::remove_all(base);
  }
  return 0;
}
