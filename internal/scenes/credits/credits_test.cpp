/*
 * Checks the credits list from its source text to its painted rows. Short made-up texts go through
 * pageOf, the real ones through page, and the pager and a run are driven with scroll steps whose
 * clamped results are known beforehand. Two more tests hold the licence notices against the built
 * program: one finds the packages behind its libraries, headers and fonts and looks up their
 * sections, the other opens a loopback link and compares the plugins then mapped with the list in
 * CORV_LICENCE_INPUTS, which both read one path a line.
 */
#include "internal/scenes/credits/credits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "grevel/task/signal.h"
#include "internal/engine/hudart/theme.h"
#include "internal/network/answerer_test.h"

namespace corv::credits {
namespace {

// Each piece stands as the licence text behind a one-row credits, so its result is row 1. A tab
// becomes four spaces wherever it stands, with no tab stops: after the single letter "a" a stop of
// four would have added three.
TEST(Page, TurnsHeadingsMarkersAndTabsIntoRows) {
  const struct {
    const char* piece;
    line want;
  } cases[] = {
      {"# Design", {"Design", true}},
      {"# ", {"", true}},   // the prefix alone: an empty heading
      {"#", {"#", false}},  // a lone number sign is plain
      {"#Design", {"#Design", false}},
      {"==== zlib1g ====", {"zlib1g", true}},
      {"==== ====", {"====", true}},            // 9 characters: "====" remains
      {"==== zlib1g", {"==== zlib1g", false}},  // no closing half
      {"====  ====", {"", true}},
      {"a\tb\t", {"a    b    ", false}},
      {"", {"", false}},
  };
  for (const auto& c : cases) {
    auto rows = pageOf("# Top\n", c.piece);
    // An assertion that stops the test, since rows[1] would be read past the end otherwise. The
    // empty piece must give a row too.
    ASSERT_EQ(rows.size(), 2u) << c.piece;
    EXPECT_EQ(rows[0], (line{"Top", true}));
    EXPECT_EQ(rows[1], c.want) << "[" << c.piece << "]";
  }
}

// The three line breaks that end the credits collapse into one, so "three" follows "two" directly.
// The licence text keeps its closing break, which makes the empty fourth row.
TEST(Page, JoinsTheTextsOnOneLineBreakAndKeepsAFinalEmptyRow) {
  auto rows = pageOf("one\ntwo\n\n\n", "three\n");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1].text, "two");
  EXPECT_EQ(rows[2].text, "three");
  EXPECT_EQ(rows[3], (line{"", false}));
}

TEST(Page, TheRealTextsOpenWithTheGameAndCloseOnTheLicences) {
  auto rows = page();
  ASSERT_GT(rows.size(), 100u);
  EXPECT_EQ(rows[0], (line{"Corvalinth", true}));
  EXPECT_EQ(rows[1].text, "Real-time strategy inside a living body");
  int markers = 0;
  // Counts headings without a space, as package names are. The credits bring two of their own,
  // "Corvalinth" and "Licences", so a count above 5 needs at least four from the licence text.
  for (const auto& r : rows) markers += r.heading && r.text.find(' ') == std::string::npos;
  EXPECT_GT(markers, 5);
}

TEST(Pager, ScrollsWithinTheList) {
  // (1080 - 150 - 90) / 28 = 840 / 28 = 30.
  EXPECT_EQ(rowsFor(1080, 1), 30);
  // The row height is rounded before the division: 28 * 2/3 = 18.67 becomes 19, and 560 / 19 gives
  // 29, where the unrounded height would give 30.
  EXPECT_EQ(rowsFor(720, 2.0 / 3.0), 29);  // (720 - 100 - 60) / 19
  // 200 - 240 is negative, so the minimum of one row applies.
  EXPECT_EQ(rowsFor(200, 1), 1);

  pager p{0, 100, 30};
  EXPECT_FALSE(p.scroll(-1));    // Up at the top
  EXPECT_FALSE(p.scroll(-100));  // Home at the top
  EXPECT_TRUE(p.scroll(30));
  EXPECT_EQ(p.top, 30);
  EXPECT_TRUE(p.scroll(100));  // End shows the last 30 rows
  EXPECT_EQ(p.top, 70);
  EXPECT_FALSE(p.scroll(1));
  EXPECT_FALSE(p.scroll(30));
  EXPECT_TRUE(p.scroll(-100));  // Home
  EXPECT_EQ(p.top, 0);

  // With 12 rows in a window of 30, total - rows is -18; top must stay at 0 and not follow it
  // below zero.
  pager shortList{0, 12, 30};
  for (int d : {1, 3, 30, 12, -1, -3}) EXPECT_FALSE(shortList.scroll(d)) << d;
  EXPECT_EQ(shortList.top, 0);
}

TEST(Run, RepaintsOnlyWhenTheViewMoves) {
  std::vector<line> lines;
  for (int i = 0; i < 40; i++)
    lines.push_back({i == 0 ? "Title" : i == 5 ? "" : "row " + std::to_string(i), i == 0});
  run r(lines, 30, 1, hudart::ThemeFor(unit::Race::Rivuziva));
  ASSERT_EQ(r.sprites().size(), 30u);
  EXPECT_EQ(r.paints(), 1);
  EXPECT_EQ(r.sprites()[5]->GetRGBA()->width, 1);  // an empty row shows blank
  EXPECT_GT(r.sprites()[1]->GetRGBA()->width, 20);
  EXPECT_EQ(r.sprites()[29]->Y(), 150 + 29 * 28);
  r.scroll(-1);
  EXPECT_EQ(r.paints(), 1);
  // Asks for 40 rows but moves 10, the most that 40 rows in a window of 30 allow. That is one
  // move, hence one repaint.
  r.scroll(40);  // End
  EXPECT_EQ(r.view().top, 10);
  EXPECT_EQ(r.paints(), 2);
  r.scroll(3);
  EXPECT_EQ(r.paints(), 2);
  EXPECT_GT(r.sprites()[29]->GetRGBA()->width, 20);  // row 39
}

// Every package whose library the program loads, whose header-only library it compiles in or
// whose font it embeds has its section.
TEST(Licences, EveryShippedPackageHasItsSection) {
#ifdef CORV_SANITIZED
  GTEST_SKIP() << "a sanitizer build is never shipped; the check runs on the ordinary build";
#endif
  std::ifstream in(CORV_LICENCE_INPUTS);
  ASSERT_TRUE(in.good());
  std::string cmd = "bash " CORV_LICENCE_SCRIPT " --packages --listed";
  std::string f;
  while (std::getline(in, f)) {
    // Libraries are taken from the program itself below, as the loader lists them.
    if (f.ends_with(".h") || f.ends_with(".hpp") || f.ends_with(".ttf")) cmd += " '" + f + "'";
  }
  std::unique_ptr<FILE, int (*)(FILE*)> ldd(popen("ldd " CORV_PROGRAM, "r"), pclose);
  ASSERT_NE(ldd, nullptr);
  char buf[1024];
  int libs = 0;
  while (std::fgets(buf, sizeof buf, ldd.get()) != nullptr) {
    // ldd prints "name => path (address)" for a library it found and "path (address)" for the
    // loader itself; the two branches below take one form each. Other rows, such as a library
    // without a file, are skipped.
    std::istringstream ls(buf);
    std::string a, arrow, path;
    ls >> a >> arrow >> path;
    if (arrow == "=>" && path.starts_with("/"))
      cmd += " '" + path + "'", libs++;
    else if (a.starts_with("/"))
      cmd += " '" + a + "'", libs++;
  }
  ASSERT_GT(libs, 3);
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  ASSERT_NE(p, nullptr);
  std::set<std::string> packages;
  while (std::fgets(buf, sizeof buf, p.get()) != nullptr) {
    std::string s(buf);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    if (!s.empty()) packages.insert(s);
  }
  // One known package for each source: a library, a font and a header. Without them an empty
  // answer from the script would let the loop below pass unrun.
  ASSERT_TRUE(packages.contains("libsdl2-2.0-0"));
  ASSERT_TRUE(packages.contains("fonts-lato"));
  ASSERT_TRUE(packages.contains("nlohmann-json3-dev"));
  for (const auto& pkg : packages) {
    // The line breaks on both sides make the marker fill a whole line, so a package name inside a
    // notice doesn't count.
    EXPECT_NE(licenceText.find("\n==== " + pkg + " ====\n"), std::string_view::npos) << pkg;
  }
}

// The game link's WebRTC stack loads GStreamer plugins when a link starts, which the loader's list
// of the program does not show. A real link on loopback: every plugin the process then has mapped
// must be among the files the notices were made from (whose own libraries the notices follow).
TEST(Licences, EveryPluginTheGameLinkLoadsIsListed) {
  using namespace std::chrono_literals;
  namespace fs = std::filesystem;
  std::set<std::string> listed;
  {
    std::ifstream in(CORV_LICENCE_INPUTS);
    ASSERT_TRUE(in.good());
    std::string f;
    std::error_code ec;
    while (std::getline(in, f)) {
      // Links are resolved here and for the mapped plugins below, so that both sides compare as
      // real paths. An entry that can't be resolved is left out.
      if (const fs::path p = fs::canonical(f, ec); !ec) listed.insert(p.string());
    }
  }

  network::Answerer answerer;
  auto peer = network::LoopbackWebRTC()->NewPeer({});
  ASSERT_TRUE(peer.ok()) << peer.error().Message();
  std::shared_ptr<network::Peer> offerer = *peer;
  // Closes the link however the test ends, since a failed ASSERT returns from the middle of the
  // function.
  struct closer {
    std::shared_ptr<network::Peer> p;
    ~closer() { p->Close(); }
  } close{offerer};
  auto reliable = offerer->CreateDataChannel("reliable", network::ChannelOptions{true, -1});
  ASSERT_TRUE(reliable.ok());
  grevel::task::Signal opened;
  (*reliable)->OnOpen([opened] { opened.Close(); });
  auto offer = offerer->CreateOffer();
  ASSERT_TRUE(offer.ok());
  ASSERT_TRUE(offerer->SetLocalDescription("offer", *offer).ok());
  offerer->GatheringComplete().WaitFor(5s);
  auto answer = answerer.Answer(offerer->LocalDescription());
  ASSERT_TRUE(answer.ok()) << answer.error().Message();
  ASSERT_TRUE(offerer->SetRemoteDescription("answer", *answer).ok());
  ASSERT_TRUE(opened.WaitFor(20s)) << "the link did not open";

  std::ifstream maps("/proc/self/maps");
  std::string row;
  std::set<std::string> plugins;
  while (std::getline(maps, row)) {
    // The columns before the path hold no slash, so the first one starts the path. Rows without a
    // file have none.
    const size_t at = row.find('/');
    if (at == std::string::npos) continue;
    const std::string path = row.substr(at);
    if (path.find("/gstreamer-1.0/") == std::string::npos || !path.ends_with(".so")) continue;
    std::error_code ec;
    const fs::path p = fs::canonical(path, ec);
    // A path that can't be resolved is kept as it was read, so it is still checked and not
    // dropped.
    plugins.insert(ec ? path : p.string());
  }
  ASSERT_FALSE(plugins.empty()) << "the link mapped no GStreamer plugin";
  for (const auto& p : plugins)
    EXPECT_TRUE(listed.contains(p)) << p << " is loaded but has no licence notice";
}

}  // namespace
}  // namespace corv::credits
