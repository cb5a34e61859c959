// A 100 KB page (headings, paragraphs, a list, a table and a form) built by the page builder:
// parse, conversion and layout under a frame's page, against a bare libtidy parse of the same
// bytes in the same run, its peer.
// vs_tidy is the build's time over the bare parse's (median of five ratios of ten runs each); build_ms the build's
// time for the page (median of five).
#include <benchmark/benchmark.h>
#include <tidy/tidy.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "bench_text.h"
#include "gui/ghconvert.h"
#include "gui/ghdocument.h"
#include "gui/gmanager.h"
#include "platform/mem.h"
#include "platform/nfile.h"

namespace {

std::string MakePage() {
  const std::string words = guibench::MakeText();
  std::string page = "<html><head><title>Bench</title></head><body bgcolor=\"#101820\" text=white>\n";
  for (size_t at = 0, n = 0; page.size() < 100 * 1024; ++n) {
    const std::string run = words.substr(at % (words.size() - 600), 400 + (n * 37) % 200);
    at += 613;
    switch (n % 6) {
      case 0: page += "<h2>" + run.substr(0, 30) + "</h2>\n"; break;
      case 1: page += "<p>" + run + " <b>" + run.substr(0, 40) + "</b> <a href=\"x.htm\">link</a></p>\n"; break;
      case 2: page += "<ul><li>" + run.substr(0, 80) + "<li>" + run.substr(80, 80) + "</ul>\n"; break;
      case 3:
        page += "<table border=1 width=500><col width=200><col width=300><tr><td>" + run.substr(0, 100) +
                "</td><td>" + run.substr(100, 100) + "</td></tr></table>\n";
        break;
      case 4: page += "<form action=s.htm><input name=q> <input type=submit></form>\n"; break;
      default: page += "<p align=center><i>" + run + "</i></p>\n"; break;
    }
  }
  return page + "</body></html>\n";
}

void BareParse(const std::string& page) {
  TidyDoc doc = tidyCreate();
  tidyOptSetInt(doc, TidyShowErrors, 0);
  tidyOptSetBool(doc, TidyQuiet, yes);
  tidyOptSetBool(doc, TidyShowWarnings, no);
  tidySetInCharEncoding(doc, "win1252");
  tidyParseString(doc, page.c_str());
  tidyRelease(doc);
}

void BM_PageBuildAgainstBareParse(benchmark::State& state) {
  if (!MEM_pool(0)) MEM_init(128u * 1024u * 1024u);
  FILESYS_init(0, 0);
  if (GStartup(8u * 1024u * 1024u) != 0) return state.SkipWithError("toolkit did not start");
  {
    guibench::ProportionalSystem system;
    system.record = false;
    system.MakeCurrent();
    const std::string page = MakePage();
    GInterface root(nullptr);
    root.mBounds = GRect(0, 0, 800, 600);
    auto* frame = new GHFrame(&root);
    frame->mBounds = GRect(0, 0, 760, 524);
    frame->BroadcastBegin();
    GUI* target = frame->GetPage();
    // One timed build after an untimed clear of the last page and a pass over the events its
    // widgets posted, as the client's loop handles them before the next page arrives.
    auto buildMs = [&] {
      frame->ClearPage();
      GProcessEvents();
      const auto start = std::chrono::steady_clock::now();
      ConvertHtmlPage(page.c_str(), static_cast<int32_t>(page.size()), target);
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    auto bareMs = [&] {
      const auto start = std::chrono::steady_clock::now();
      BareParse(page);
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    double ratio = 0, build = 0;
    for (auto _ : state) {
      double ratios[5], builds[5];
      for (int i = 0; i < 5; ++i) {
        double ours = 0, peer = 0;
        for (int k = 0; k < 10; ++k) {
          ours += buildMs();
          peer += bareMs();
        }
        ratios[i] = ours / peer;
        builds[i] = ours / 10;
      }
      std::sort(ratios, ratios + 5);
      std::sort(builds, builds + 5);
      ratio = ratios[2];
      build = builds[2];
    }
    state.counters["vs_tidy"] = ratio;
    state.counters["build_ms"] = build;
    state.counters["page_kb"] = static_cast<double>(page.size()) / 1024.0;
    state.counters["widgets"] = static_cast<double>(target->GetChildCount());
  }
  GShutdown();
}
BENCHMARK(BM_PageBuildAgainstBareParse)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
