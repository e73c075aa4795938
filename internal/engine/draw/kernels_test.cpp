/*
 * Checks the kernels and the row fan-out through worked examples, exhaustive comparison and
 * concurrent use. The picture tests paint uniform images, so each expected pixel can be computed
 * by hand. The vector sets are held to the scalar bytes, which the example tests do not pin
 * directly. The row tests count visits per row to prove that bands neither overlap nor leave gaps.
 * The worker cap outlives the call that sets it, so each test that sets one puts the old value
 * back.
 */
#include "internal/engine/draw/kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "grevel/task/pool.h"

namespace corv::draw {
namespace {

using grevel::render::Pixel;

Image filled(int w, int h, Pixel p) {
  Image img(w, h);
  img.Fill(p);
  return img;
}

TEST(Kernels, ExamplesOverAndScaledOver) {
  struct Case {
    const char* name;
    Pixel dst, src;
    uint32_t k;
    Pixel want;
  };
  // A k of 256 selects plain over. For half red over white, a = 65535 − 257·128 = 32639, so red is
  // (32639 + 257·64) >> 8 = 191 and green is 32639 >> 8 = 127. In the malformed case red reaches
  // (32639 + 65535) >> 8 = 383 before the cap.
  const Case cases[] = {
      {"opaque red at 128 over black", {0, 0, 0, 255}, {255, 0, 0, 255}, 128, {127, 0, 0, 255}},
      {"half red over white", {255, 255, 255, 255}, {64, 0, 0, 128}, 256, {191, 127, 127, 255}},
      {"transparent source leaves", {10, 20, 30, 40}, {0, 0, 0, 0}, 256, {10, 20, 30, 40}},
      {"opaque source copies", {10, 20, 30, 40}, {1, 2, 3, 255}, 256, {1, 2, 3, 255}},
      {"scaled to zero alpha leaves", {10, 20, 30, 40}, {1, 1, 1, 1}, 100, {10, 20, 30, 40}},
      // sa' = 255 * 255 >> 8 = 254; colours (255 * 200) >> 8 + 100 * 1 / 255.
      {"nearly opaque scaled", {100, 100, 100, 100}, {200, 200, 200, 255}, 255, {199, 199, 199, 254}},
      {"malformed colour caps at 255", {255, 255, 255, 255}, {255, 0, 0, 128}, 256, {255, 127, 127, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Nine pixels a row leave one over after a full 4-pixel or 8-pixel vector step, so the row's
    // end is checked too.
    Image dst = filled(9, 3, c.dst);
    Image src = filled(9, 3, c.src);
    if (c.k >= 256) {
      blendOver(dst, src, 0, 0);
    } else {
      blendOverScaled(dst, src, 0, 0, c.k);
    }
    for (int x = 0; x < 9; ++x) EXPECT_EQ(dst.At(x, 1), c.want) << "x " << x;
  }
}

TEST(Kernels, DarkenKeepsAlphaAndClips) {
  Image dst = filled(4, 2, {200, 100, 50, 220});
  Alpha m(3, 1);
  m.Row(0)[0] = 0;
  m.Row(0)[1] = 128;
  m.Row(0)[2] = 255;
  // Mask columns land on x = 2, 3 and 4, and dst ends at 3. The 128 falls on x = 3, giving
  // 200·127/255 = 99 for red.
  darkenAlpha(dst, m, 2, 1);  // the last mask column falls outside
  EXPECT_EQ(dst.At(2, 1), (Pixel{200, 100, 50, 220}));
  EXPECT_EQ(dst.At(3, 1), (Pixel{200 * 127 / 255, 100 * 127 / 255, 50 * 127 / 255, 220}));
  EXPECT_EQ(dst.At(3, 0), (Pixel{200, 100, 50, 220}));
  // Moved one column left, the mask now puts its 255 on x = 3, which turns the colours to 0
  // whatever the first pass left there.
  darkenAlpha(dst, m, 1, 1);
  EXPECT_EQ(dst.At(3, 1), (Pixel{0, 0, 0, 220}));
}

TEST(Kernels, ClipsAtEveryEdgeAndFarAway) {
  Image src = filled(4, 4, {50, 50, 50, 128});
  for (auto [x, y] : {std::pair{-3, -3}, {5, 5}, {-3, 5}, {5, -3}, {INT32_MIN, 0}, {INT32_MAX, INT32_MAX}}) {
    Image dst = filled(8, 8, {255, 255, 255, 255});
    // Both blends hit the same footprint, and neither brings a touched pixel back to white, so one
    // count covers the two of them.
    blendOver(dst, src, x, y);
    blendOverScaled(dst, src, x, y, 77);
    int changed = 0;
    for (int py = 0; py < 8; ++py)
      for (int px = 0; px < 8; ++px) changed += dst.At(px, py) != Pixel{255, 255, 255, 255};
    // The expected overlap is worked out in 64 bits because x + 4 would overflow an int at
    // INT32_MAX. For x = −3 it is min(8, 1) − 0 = 1 column, for x = 5 it is 8 − 5 = 3, and the far
    // positions go negative and clamp to 0.
    const int64_t ox = std::max<int64_t>(0, std::min<int64_t>(8, int64_t{x} + 4) - std::max(0, x));
    const int64_t oy = std::max<int64_t>(0, std::min<int64_t>(8, int64_t{y} + 4) - std::max(0, y));
    EXPECT_EQ(changed, ox * oy) << x << "," << y;
  }
}

// Every vector kernel gives the scalar bytes for every (destination, source, alpha) triple.
TEST(Kernels, VectorKernelsEqualScalarForEveryTriple) {
  std::vector<const RowKernels*> sets;
  if (SSE2Kernels()) sets.push_back(SSE2Kernels());
  if (AVX2Kernels()) sets.push_back(AVX2Kernels());
  if (sets.empty()) GTEST_SKIP() << "no vector kernels on this processor";
  const RowKernels& ref = ScalarKernels();
  const int n = 65536 + 3;  // an odd tail as well
  std::vector<uint8_t> src(4 * n), dst(4 * n), want(4 * n), got(4 * n);
  for (int sa = 0; sa < 256; ++sa) {
    // The low byte of i is the destination and the next byte the source, so 65536 pixels hold
    // every pair. The last three wrap round to source 0.
    for (int i = 0; i < n; ++i) {
      const int s = (i >> 8) & 255, d = i & 255;
      // Colours are not limited to sa, so malformed pixels occur and the caps are compared as
      // well.
      const uint8_t px[4] = {uint8_t(s), uint8_t(255 - s), uint8_t(s / 2), uint8_t(sa)};
      const uint8_t dx[4] = {uint8_t(d), uint8_t(d ^ 0x55), uint8_t(255 - d), uint8_t(d)};
      std::copy(px, px + 4, &src[4 * i]);
      std::copy(dx, dx + 4, &dst[4 * i]);
    }
    want = dst;
    ref.over(want.data(), src.data(), n);
    for (const RowKernels* k : sets) {
      // Kernels write in place, so each one needs a fresh copy of the destination.
      got = dst;
      k->over(got.data(), src.data(), n);
      ASSERT_EQ(got, want) << k->name << " over, alpha " << sa;
    }
    // Fixed opacities cover the ends and the middle, and the last follows sa so that every k from
    // 1 to 255 is used at least once. Zero is replaced by 3 because k starts at 1.
    for (uint32_t kk : {1u, 2u, 64u, 127u, 128u, 129u, 200u, 254u, 255u, uint32_t(sa == 0 ? 3 : sa)}) {
      want = dst;
      ref.scaled(want.data(), src.data(), n, kk);
      for (const RowKernels* k : sets) {
        got = dst;
        k->scaled(got.data(), src.data(), n, kk);
        ASSERT_EQ(got, want) << k->name << " scaled, k " << kk << ", alpha " << sa;
      }
    }
  }
  // Darken: every (destination, mask) pair.
  std::vector<uint8_t> mask(n);
  for (int i = 0; i < n; ++i) {
    const int m = (i >> 8) & 255, d = i & 255;
    mask[i] = uint8_t(m);
    const uint8_t dx[4] = {uint8_t(d), uint8_t(255 - d), uint8_t(d / 3), uint8_t(d)};
    std::copy(dx, dx + 4, &dst[4 * i]);
  }
  want = dst;
  ref.darken(want.data(), mask.data(), n);
  for (const RowKernels* k : sets) {
    got = dst;
    k->darken(got.data(), mask.data(), n);
    ASSERT_EQ(got, want) << k->name << " darken";
  }
}

TEST(RowBands, Plans) {
  struct Case {
    int n, processors, cap;
    RowPlan want;
  };
  // For 100 rows on 2 processors: 2 workers, min(4·2, 100) = 8 chunks, ceil(100 / 8) = 13 rows
  // each. With a cap of 1 the plan still lists 4 chunks.
  const Case cases[] = {
      {0, 8, 0, {0, 0, 0}},    {-5, 8, 0, {0, 0, 0}},    {1, 8, 0, {1, 1, 1}},
      {100, 8, 0, {8, 32, 4}}, {100, 16, 0, {8, 32, 4}}, {100, 2, 0, {2, 8, 13}},
      {5, 8, 0, {5, 5, 1}},    {100, 8, 1, {1, 4, 25}},  {1080, 8, 3, {3, 12, 90}},
  };
  for (const Case& c : cases) {
    const int old = setRowWorkerCap(c.cap);
    RowPlan p = planRows(c.n, c.processors);
    setRowWorkerCap(old);
    EXPECT_EQ(p.workers, c.want.workers) << c.n << "/" << c.processors;
    EXPECT_EQ(p.chunks, c.want.chunks) << c.n << "/" << c.processors;
    EXPECT_EQ(p.size, c.want.size) << c.n << "/" << c.processors;
  }
}

TEST(RowBands, OneRowRunsOnTheCaller) {
  std::vector<std::pair<int, int>> calls;
  std::thread::id where;
  // The callback writes plain locals without a lock, which holds only because a single row means
  // one worker, the caller itself.
  parallelRows(1, [&](int a, int b) {
    calls.push_back({a, b});
    where = std::this_thread::get_id();
  });
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::pair{0, 1}));
  EXPECT_EQ(where, std::this_thread::get_id());
  parallelRows(0, [&](int, int) { ADD_FAILURE() << "called for no rows"; });
}

TEST(RowBands, CoverEveryRowOnceWhateverTheWorkers) {
  for (int cap : {1, 2, 8}) {
    for (int n : {2, 7, 100, 1081}) {
      const int old = setRowWorkerCap(cap);
      // Atomic counters start at zero and let an overlapping band show up as a count of 2 instead
      // of a data race.
      std::vector<std::atomic<int>> seen(static_cast<size_t>(n));
      std::mutex mu;
      std::vector<std::pair<int, int>> ranges;
      parallelRows(n, [&](int a, int b) {
        for (int i = a; i < b; ++i) seen[static_cast<size_t>(i)].fetch_add(1);
        std::scoped_lock lock(mu);
        ranges.push_back({a, b});
      });
      // Restored before the assertions, since a failing ASSERT leaves the test at once and would
      // keep the cap for later tests.
      setRowWorkerCap(old);
      for (int i = 0; i < n; ++i) ASSERT_EQ(seen[static_cast<size_t>(i)].load(), 1) << "row " << i;
      // The plan asks for 32 chunks of ceil(100 / 32) = 4 rows, but 25 of them already cover 100.
      // Fewer processors can change the split: 4 would give chunks of 7.
      if (cap == 8 && n == 100 && grevel::task::Processors() >= 8) {
        EXPECT_EQ(ranges.size(), 25u);
        for (auto [a, b] : ranges) EXPECT_EQ(b - a, 4);
      }
    }
  }
}

// Fan-outs from several threads at once and from inside a band (the crew is held by one caller at
// a time; the others take the pool's tasks), back to back and after the helpers have gone to
// sleep: every row of every call runs exactly once, and each call returns only when its rows
// are done.
TEST(RowBands, ConcurrentAndNestedCallersEachCoverTheirRows) {
  constexpr int kThreads = 4, kCalls = 200, kRows = 97;
  std::atomic<int> bad{0};
  auto one = [&](bool nest) {
    std::vector<std::atomic<int>> seen(kRows);
    parallelRows(kRows, [&](int a, int b) {
      for (int i = a; i < b; ++i) seen[static_cast<size_t>(i)].fetch_add(1);
      // Exactly one band starts at row 0, so a nesting call makes one inner fan-out however the
      // rows are split.
      if (nest && a == 0) {
        std::vector<std::atomic<int>> inner(13);
        parallelRows(13, [&](int c, int d) {
          for (int i = c; i < d; ++i) inner[static_cast<size_t>(i)].fetch_add(1);
        });
        // Counters are read straight after the inner call, so a return before its bands finish
        // could show up as a missing row.
        for (auto& v : inner) bad += v.load() != 1;
      }
    });
    for (auto& v : seen) bad += v.load() != 1;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        // Threads nest on different calls, about one in three, which mixes nested and plain
        // fan-outs running at the same time.
        one(i % 3 == t % 3);
        // Now and then a pause long enough for the crew to go to sleep.
        if (i % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  // The threads use bad and one by reference, so they must end before the total is read and those
  // locals go away.
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace corv::draw
