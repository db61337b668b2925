// bench_sql_upgrade: an ISAM file's rows converted into a new MariaDB
// table by the upgrade engine itself: a host registers the file's ISAM
// version and its newer SQL version and opens it through the open hook;
// the SQL check creates the table and the upgrade driver copies every
// record as one INSERT statement (the record copy building the column and
// value lists), 10000 to a transaction. Beside it, through the same
// connection, the same table created with CREATE TABLE and filled with
// multi-row INSERTs, committed every 10000 rows as well: both sides' times
// include the table's creation. Both tables are compared afterwards.
//
// The two sides run in pairs, in turns (the engine first in one pair, the
// plain INSERTs first in the next), so that a shared machine's load falls
// on both alike; each pair gives a ratio, and the median of the pairs'
// ratios is the result. Each side's CPU time in this process is printed
// beside its time.
//
// Usage: bench_sql_upgrade <servers.env> [rows] [--pairs N]
//   (default 100000 rows, 5 pairs; see run)
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../platform/sql/tests/test_servers.h"
#include "run_timing.h"
#include "velmora/files/files.h"
#include "velmora/runtime/cmdline.h"
#include "velmora/runtime/datetime.h"
#include "velmora/runtime/errors.h"
#include "velmora/runtime/system.h"
#include "velmora/runtime/text.h"
#include "velmora/sql.h"
#include "velmora/upgrade/conversion.h"
#include "velmora/upgrade/openhook.h"
#include "velmora/upgrade/registration.h"
#include "velmora/upgrade/settings.h"
#include "velmora/upgrade/sql_exec.h"
#include "velmora/upgrade/structure.h"
#include "velmora/upgrade/upgrade_file.h"
#include "velmora/upgrade/version_rows.h"

namespace {

using bench::Cpu;
using bench::Median;
using bench::Now;
using bench::Took;

using T = db::Type;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_sql_upgrade: %s\n", what.c_str());
  std::exit(1);
}

constexpr const char* kIsamName = "bench.tps";

// The old declaration (an ISAM file); the new one (the table) adds FLAG,
// so the records are converted, not copied.
std::unique_ptr<db::FileDecl> Declaration(bool withFlag, const std::string& table = {},
                                          const std::string& owner = {}) {
  db::DeclBuilder b("Bench", "BEN");
  if (withFlag)
    b.Driver("ODBC").Name(table).Owner(owner);
  else
    b.Driver("ISAM").Name(kIsamName);
  b.Attributes(db::kAttrCreate);
  b.Field(T::Long, "ID")
      .Field(T::String, "NAME", 30)
      .Field(T::CString, "NOTE", 40)
      .Field(T::Real, "AMOUNT")
      .Field(T::Decimal, "PRICE", 9, 2)
      .Field(T::Date, "DAY")
      .Field(T::Short, "QTY");
  if (withFlag) b.Field(T::Byte, "FLAG");
  b.Key("Id_Key", {1}, withFlag ? db::kKeyPrimary : db::kKeyDup);
  return b.Build();
}

// The plain table has the columns the engine's SQL check gives its table
// (a STRING is a CHAR, the DECIMAL keeps a digit for the sign, a BYTE is
// an unsigned TINYINT), so that both sides fill the same table.
constexpr const char* kColumns =
    "ID INT NOT NULL, NAME CHAR(30), NOTE VARCHAR(39), AMOUNT DOUBLE, PRICE DECIMAL(10,2), "
    "DAY DATE, QTY SMALLINT, FLAG TINYINT UNSIGNED, PRIMARY KEY (ID)";

// Row n's values, shared by both paths.
struct Row {
  int id, qty, year, month, day;
  double amount;
  char name[32], note[40], price[16];
};
Row MakeRow(int n) {
  Row r{};
  r.id = n + 1;
  r.qty = n % 3000;
  r.year = 2000 + n % 20;
  r.month = 1 + n % 12;
  r.day = 1 + n % 28;
  r.amount = n * 0.25;
  std::snprintf(r.name, sizeof r.name, "Name %d%s", n, n % 7 == 0 ? " O'Neil" : "");
  std::snprintf(r.note, sizeof r.note, "note %d for row %d", n % 97, n);
  std::snprintf(r.price, sizeof r.price, "%d.%02d", n % 100000, n % 100);
  return r;
}

void FillRecord(db::FileDecl& f, const Row& r) {
  f.ClearRecord();
  auto at = [&](const char* label) {
    return f.Record() + f.Fields()[static_cast<size_t>(f.FieldIndex(label))].offset;
  };
  std::memcpy(at("BEN:ID"), &r.id, 4);
  uint8_t* name = at("BEN:NAME");
  std::memset(name, ' ', 30);
  std::memcpy(name, r.name, std::strlen(r.name));
  std::memcpy(at("BEN:NOTE"), r.note, std::strlen(r.note) + 1);
  std::memcpy(at("BEN:AMOUNT"), &r.amount, 8);
  upg::TextToDecimal(r.price, at("BEN:PRICE"), 5, 9, 2);
  uint32_t day = rt::PackDate(rt::DateOf(r.month, r.day, r.year));
  std::memcpy(at("BEN:DAY"), &day, 4);
  int16_t qty = static_cast<int16_t>(r.qty);
  std::memcpy(at("BEN:QTY"), &qty, 2);
}

std::string Quoted(const char* s) {
  std::string out = "'";
  for (; *s; ++s) {
    if (*s == '\'' || *s == '\\') out.push_back(*s);
    out.push_back(*s);
  }
  return out + "'";
}

std::string PlainValues(const Row& r) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%.17g, %s, '%04d%02d%02d', %d, ", r.amount, r.price, r.year, r.month,
                r.day, r.qty);
  return "(" + std::to_string(r.id) + ", " + Quoted(r.name) + ", " + Quoted(r.note) + ", " + buf + "NULL)";  // FLAG: a new field without a value
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) Fail("usage: bench_sql_upgrade <servers.env> [rows] [--pairs N]");
  auto env = sqltest_env::Servers(argv[1]);
  if (env.empty()) Fail(std::string("no servers in ") + argv[1]);
  int rows = 100000, pairs = 5;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pairs") == 0 && i + 1 < argc)
      pairs = std::max(1, std::atoi(argv[++i]));
    else
      rows = std::atoi(argv[i]);
  }
  const int perStatement = 1000;
  const int perTransaction = 10000;  // the engine's batch

  // A scratch program folder (the version store, settings, the ISAM file).
  char tmpl[] = "/tmp/bench_sql_upgrade_XXXXXX";
  std::filesystem::path dir = ::mkdtemp(tmpl);
  std::filesystem::current_path(dir);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  // SQL_UPGRADE_TRACE=1: the engine's trace on stderr.
  const bool trace = std::getenv("SQL_UPGRADE_TRACE") != nullptr;
  if (trace) {
    rt::SetCommandLine({(dir / "velmora").string(), "/debugrvfull"});
    rt::SetDebugSink([](std::string_view line) { std::fprintf(stderr, "%.*s\n", int(line.size()), line.data()); });
  } else {
    rt::SetCommandLine({(dir / "velmora").string()});
  }
  rt::SetStopHandler([](std::string_view text) {
    Fail("the conversion stopped: " + std::string(text));
    return true;
  });

  const std::string flavour = "MYODBC 3";
  const std::string owner = sqltest_env::Owner(env, flavour, sqltest_env::Password(env, flavour));
  const std::string table = env["MARIADB_DATABASE"] + ".bench_engine";
  velmora::sql::setOdbcFlavour(flavour);
  std::string error;
  velmora::sql::Connection* c = velmora::sql::connectionFor("ODBC", owner, flavour, error);
  if (!c) Fail("connect: " + error);
  auto run = [&](const std::string& s) {
    if (!c->execute(s)) Fail(s.substr(0, 200) + ": " + c->error());
  };
  auto dropAll = [&] {
    c->execute("DROP TABLE " + table);
    c->execute("DROP TABLE bench_plain");
    c->execute("DELETE FROM RV3SYS WHERE DS_FIELD2 = 'BEN'");
  };
  dropAll();

  // One run of the host program: its registration, then `file` opened
  // through the hook.
  auto tps = db::DeclBuilder("__GTPS", "__GTPS").Driver("ISAM").Field(T::Byte, "A").Build();
  auto statements = db::DeclBuilder("RV3SYS", "RV3");
  statements.Driver("ODBC").Name("RV3SYS");
  for (int i = 1; i <= 40; ++i) statements.Field(T::CString, "DS_FIELD" + std::to_string(i), 256);
  auto rv3 = statements.Build();
  rv3->SetOwner(owner);
  auto host = [&](db::FileDecl& file, rt::Short version) {
    if (rv3 && db::IsOpen(*rv3)) db::Close(*rv3);
    upg::CurrentSQLFile() = nullptr;
    upg::ResetSqlCheck();
    upg::ResetRegistration();
    upg::ResetSettings();
    upg::ReadSwitches();
    upg::ds_SetOption("odbcflavour", flavour);
    uint8_t byte = 0;
    upg::ds_AddDriver("Tps", *tps, 1, &byte);
    upg::ds_AddDriver("ODB", *rv3, 0, nullptr);
    upg::ds_UsingFile(file, version, "BEN", "Bench");
    // The table is made with the plain table's engine (the system table,
    // made at registration when missing, keeps the default).
    upg::ds_SetOption("mysqltype", "InnoDB");
    upg::InstallOpenHook();
    Took t{Now(), Cpu()};
    db::HookedOpen(file, db::kReadWrite | db::kDenyNone);
    return Took{Now() - t.wall, Cpu() - t.cpu};
  };

  // Version 1: the ISAM file, written directly once and copied before
  // each conversion (which consumes it).
  auto from = Declaration(false);
  host(*from, 1);
  if (db::IsOpen(*from)) db::Close(*from);
  db::Create(*from);
  db::Open(*from, db::kReadWrite | db::kDenyAll);
  if (rt::ErrorCode() != 0) Fail("the ISAM file: " + rt::ErrorText());
  db::Stream(*from);
  for (int n = 0; n < rows; ++n) {
    FillRecord(*from, MakeRow(n));
    db::Add(*from);
    if (rt::ErrorCode() != 0) Fail("the ISAM file: " + rt::ErrorText());
  }
  db::Flush(*from);
  db::Close(*from);
  std::filesystem::copy_file(kIsamName, "pristine.tps");

  // The engine: version 2 is the table (renamed from the ISAM file, whose
  // old table is gone): the open converts the records into it.
  auto engineRun = [&] {
    std::filesystem::remove(kIsamName);
    std::filesystem::copy_file("pristine.tps", kIsamName);
    auto old = Declaration(false);
    host(*old, 1);
    if (db::IsOpen(*old)) db::Close(*old);
    auto to = Declaration(true, table, owner);
    upg::OFN() = {{kIsamName, rt::Upper(table), "", "bench_gone"}};
    const Took took = host(*to, 2);
    if (rt::ErrorCode() != 0) Fail("open after the conversion: " + rt::ErrorText() + " " + rt::FileErrorText());
    db::Close(*to);
    return took;
  };

  // Plain: the table created (the engine's SQL check creates its own
  // inside the open), then the same rows, `perStatement` to a statement
  // and `perTransaction` to a transaction.
  auto plainRun = [&] {
    Took t{Now(), Cpu()};
    run(std::string("CREATE TABLE bench_plain (") + kColumns + ") ENGINE=InnoDB");
    std::string sql;
    for (int n = 0; n < rows; ++n) {
      if (n % perTransaction == 0 && !c->begin(30)) Fail("begin: " + c->error());
      if (sql.empty())
        sql = "INSERT INTO bench_plain (ID, NAME, NOTE, AMOUNT, PRICE, DAY, QTY, FLAG) VALUES ";
      else
        sql += ", ";
      sql += PlainValues(MakeRow(n));
      if ((n + 1) % perStatement == 0 || n + 1 == rows) {
        run(sql);
        sql.clear();
      }
      if (((n + 1) % perTransaction == 0 || n + 1 == rows) && !c->commit()) Fail("commit: " + c->error());
    }
    return Took{Now() - t.wall, Cpu() - t.cpu};
  };

  // Both tables hold the same rows.
  auto compare = [&] {
    std::vector<std::string> sums;
    for (const std::string& t : {table, std::string("bench_plain")}) {
      run("SELECT COUNT(*), SUM(ID), SUM(QTY), SUM(PRICE), SUM(AMOUNT), SUM(TO_DAYS(DAY)), "
          "SUM(LENGTH(NAME)), SUM(LENGTH(NOTE)), SUM(CRC32(CONCAT(NAME, NOTE, DAY))), SUM(FLAG) FROM " + t);
      std::vector<velmora::sql::Value> row;
      if (!c->fetch(row)) Fail("no sums");
      std::string s;
      for (auto& v : row) s += (v ? *v : "NULL") + " ";
      while (c->fetch(row)) {
      }
      sums.push_back(s);
    }
    if (sums[1] != sums[0]) Fail("the tables differ: " + sums[0] + "/ " + sums[1]);
    return sums[0];
  };

  std::printf("rows %d, %d rows per INSERT on the plain side, %d rows per transaction on both sides, %d pairs\n",
              rows, perStatement, perTransaction, pairs);
  std::vector<double> ratios, cpuRatios;
  std::string sums;
  for (int p = 0; p < pairs; ++p) {
    dropAll();
    Took engine, plain;
    const bool engineFirst = p % 2 == 0;
    if (engineFirst) {
      engine = engineRun();
      plain = plainRun();
    } else {
      plain = plainRun();
      engine = engineRun();
    }
    sums = compare();
    ratios.push_back(engine.wall / plain.wall);
    cpuRatios.push_back(engine.cpu / plain.cpu);
    std::printf("pair %d (%s first): engine %.3f s (cpu %.3f s), plain %.3f s (cpu %.3f s), ratio %.2f\n", p + 1,
                engineFirst ? "engine" : "plain", engine.wall, engine.cpu, plain.wall, plain.cpu,
                engine.wall / plain.wall);
    std::fflush(stdout);
  }
  dropAll();

  upg::CurrentSQLFile() = nullptr;
  velmora::sql::closeThreadConnections();
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);

  std::printf("same contents in both tables (%s)\n", sums.c_str());
  std::printf("sql-upgrade engine/plain ratio %.2f (median of %d pairs; lowest %.2f, highest %.2f; "
              "cpu ratio %.2f)\n",
              Median(ratios), pairs, *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()), Median(cpuRatios));
  return 0;
}
