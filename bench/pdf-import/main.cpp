// Imports four documents into form definitions (in a fresh data folder):
// the 20-page benchmark form with 200 fields whose pages share one
// photograph, a 200-page document of text, and documents of 20 and 200
// pages with a different photograph on every page. The rendering step of
// each import (pages to GIF at 288 dpi, timed from the import's own status
// texts), the steps after it (storing the pictures, the pages' texts and
// records) and the whole import are compared in wall time and CPU time (of every
// process involved) with `pdftoppm -r 288` writing PPM, as 8 processes,
// each figure at its best of a few rounds and paired round by round (the
// two sides run one after the other, which first alternating).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "make_form.h"
#include "make_pages.h"
#include "peer.h"
#include "velmora/apppdf/import.h"
#include "velmora/apppdf/status.h"
#include "velmora/data/dictionary.h"
#include "velmora/runtime/system.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

double Ratio(double a, double b) { return b > 0 ? a / b : 0.0; }

// One import of `pdf`: the whole import and its rendering step, wall and
// CPU time, and the CPU time of the steps after rendering (storing the
// pictures, the pages' texts and records, the fields).
struct Import {
  double wall = 0, cpu = 0, renderWall = 0, renderCpu = 0, afterCpu = 0;
  int created = 0, stored = 0;
};

Import ImportOnce(const std::string& pdf) {
  Import r;
  Clock::time_point renderStart{}, renderEnd{};
  double renderCpuStart = 0, renderCpuEnd = 0;
  apppdf::SetStatusHandler([&](std::string_view text) {
    if (text.rfind("Renderig", 0) == 0) renderStart = Clock::now(), renderCpuStart = CpuSecondsWithLiveChildren();
    if (text.rfind("Processing Page 1 of ", 0) == 0)
      renderEnd = Clock::now(), renderCpuEnd = CpuSecondsWithLiveChildren();
  });
  const double cpu = CpuSeconds();
  const auto start = Clock::now();
  r.created = apppdf::CreateFormFromPdf(pdf);
  r.wall = Seconds(start, Clock::now());
  const double end = CpuSeconds();
  r.cpu = end - cpu;  // the workers have ended with the document
  r.afterCpu = end - renderCpuEnd;
  r.renderWall = Seconds(renderStart, renderEnd), r.renderCpu = renderCpuEnd - renderCpuStart;
  r.stored = data::ThisThread().FOR.TOTALPAGES;
  apppdf::SetStatusHandler(nullptr);
  return r;
}

// One document's import beside pdftoppm over `rounds` rounds, each figure
// at its best (the machine may be shared), and the ratios of the figures
// the import and pdftoppm as 8 processes took in the same round, run one
// after the other, which first alternating; true when every run succeeded.
// Each round imports its own copy of the document: a second import of one
// file would be asked whether to make another form.
bool Compare(const std::string& what, const fs::path& dir, const std::string& pdf, int pages,
             int rounds) {
  Import best;
  best.wall = best.cpu = best.renderWall = best.renderCpu = best.afterCpu = 1e300;
  double peers = 1e300, peersCpu = 1e300;
  Paired wallPairs, cpuPairs, renderCpuPairs, afterCpuPairs;
  int processes = 0;
  bool ok = true;
  for (int round = 0; round < rounds; ++round) {
    Import r;
    double roundPeers = 0, roundPeersCpu = 0;
    auto import = [&] {
      const fs::path copy = dir / (fs::path(pdf).stem().string() + "-" + std::to_string(round) + ".pdf");
      fs::copy_file(pdf, copy, fs::copy_options::overwrite_existing);
      r = ImportOnce(copy.string());
      ok = r.created == 1 && r.stored == pages && ok;
    };
    auto pdftoppm = [&] {
      const double cpu = CpuSeconds();
      roundPeers = PdftoppmAllCores(pdf, (dir / "peers").string(), pages, 288, &processes);
      ok = roundPeers > 0 && ok;
      roundPeersCpu = CpuSeconds() - cpu;
      std::vector<fs::path> ppm;
      for (auto& f : fs::directory_iterator(dir))
        if (f.path().extension() == ".ppm") ppm.push_back(f.path());
      for (auto& f : ppm) fs::remove(f);
    };
    if (round % 2 == 0) {
      import();
      pdftoppm();
    } else {
      pdftoppm();
      import();
    }
    best.wall = std::min(best.wall, r.wall), best.cpu = std::min(best.cpu, r.cpu);
    best.renderWall = std::min(best.renderWall, r.renderWall);
    best.renderCpu = std::min(best.renderCpu, r.renderCpu);
    best.afterCpu = std::min(best.afterCpu, r.afterCpu);
    peers = std::min(peers, roundPeers), peersCpu = std::min(peersCpu, roundPeersCpu);
    wallPairs.Add(r.wall, roundPeers);
    cpuPairs.Add(r.cpu, roundPeersCpu);
    renderCpuPairs.Add(r.renderCpu, roundPeersCpu);
    afterCpuPairs.Add(r.afterCpu, roundPeersCpu);
  }

  std::printf("%s: %d pages, best of %d rounds%s\n", what.c_str(), pages, rounds,
              ok ? "" : " (failed)");
  std::printf("  import, all steps: %.3f s, CPU %.3f s\n", best.wall, best.cpu);
  std::printf("  import, rendering to GIF at 288 dpi: %.3f s, CPU %.3f s\n", best.renderWall,
              best.renderCpu);
  std::printf("  import, steps after rendering: CPU %.3f s\n", best.afterCpu);
  std::printf("  pdftoppm -r 288, %d processes: %.3f s, CPU %.3f s\n", processes, peers, peersCpu);
  std::printf("  rendering over pdftoppm as %d processes: wall ratio %.2f, CPU ratio %.2f\n",
              processes, Ratio(best.renderWall, peers), Ratio(best.renderCpu, peersCpu));
  std::printf("  whole import over pdftoppm as %d processes: wall ratio %.2f, CPU ratio %.2f\n",
              processes, Ratio(best.wall, peers), Ratio(best.cpu, peersCpu));
  std::printf("  paired by round, whole import, wall: %s\n", wallPairs.Text().c_str());
  std::printf("  paired by round, whole import, CPU: %s\n", cpuPairs.Text().c_str());
  std::printf("  paired by round, rendering, CPU: %s\n", renderCpuPairs.Text().c_str());
  std::printf("  paired by round, steps after rendering, CPU: %s\n", afterCpuPairs.Text().c_str());
  return ok;
}

}  // namespace

// "--rounds N" (3 unless given): the rounds each figure's best is taken from.
int main(int argc, char** argv) {
  int rounds = 3;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
  const fs::path dir = fs::temp_directory_path() / ("velmora-pdf-import-" + std::to_string(getpid()));
  fs::create_directories(dir / "data");
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  const std::string form = (dir / "form.pdf").string(), book = (dir / "book.pdf").string();
  const std::string photos = (dir / "photos.pdf").string(), album = (dir / "album.pdf").string();
  MakePictureForm(form);
  MakeTextDocument(book, 200);
  MakePhotoDocument(photos, 20);
  MakePhotoDocument(album, 200);

  data::GlobalErrors().Setup();
  data::CreateFileManagers();
  data::StartRelationManagers();
  rt::SetMessageHandler([](std::string_view, std::string_view, std::string_view, int, int def) {
    return def;
  });  // Yes to the fields question
  bool ok = Compare("form with 200 fields and a photograph a page", dir, form, kFormPages, rounds);
  ok = Compare("document of text", dir, book, 200, rounds) && ok;
  ok = Compare("a different photograph on every page", dir, photos, 20, rounds) && ok;
  ok = Compare("a different photograph on every page", dir, album, 200, rounds) && ok;
  data::StopDictionary();
  fs::current_path(old);
  fs::remove_all(dir);
  return ok ? 0 : 1;
}
