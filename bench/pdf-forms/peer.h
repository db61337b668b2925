#pragma once
// The benchmarks' strongest peer: pdftoppm on every core, one process per
// range of pages, as a user would script it with xargs -P.
#include <string>
#include <vector>

// Renders pages 1..pages of `pdf` at `dpi` into files starting with
// `outBase`; the seconds it took, or a negative number when it failed.
double PdftoppmAllCores(const std::string& pdf, const std::string& outBase, int pages, int dpi,
                        int* processes);

// Figures of the two sides taken in the same round, run one after the
// other (which goes first alternating from round to round), so that both
// meet the same load of a shared machine: the ratio of each pair, and the
// median of those ratios.
struct Paired {
  std::vector<double> ratios;
  void Add(double ours, double theirs) { ratios.push_back(theirs > 0 ? ours / theirs : 0.0); }
  double Median() const;
  std::string Text() const;  // "1.02 0.98 1.05, median 1.02"
};

// CPU seconds (user and system) of this process and its ended children so
// far: the work a run did, whatever else the machine is doing.
double CpuSeconds();

// CPU seconds of this process, its ended children and its children still
// running (read from /proc): the work of workers that outlive a step.
double CpuSecondsWithLiveChildren();
