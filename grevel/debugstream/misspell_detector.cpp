/*
 * Finds the registered names closest to a mistyped command. suggestForCandidate scores names with
 * jaroDecreased, which walks the typed text by UTF-8 character but measures lengths and positions
 * in bytes.
 */
#include <algorithm>

#include "grevel/debugstream/commands.h"

namespace grevel::debugstream {
namespace {

// The byte length of the UTF-8 character at s[p]; 1 for a byte that starts none.
size_t CharLen(std::string_view s, size_t p) {
  auto b = static_cast<unsigned char>(s[p]);
  size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
  if (p + n > s.size()) return 1;
  // A broken sequence counts as one byte, so the walk resumes right after its lead byte.
  for (size_t i = 1; i < n; i++) {
    if ((static_cast<unsigned char>(s[p + i]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

}  // namespace

double jaroDecreased(std::string_view t, std::string_view c) {
  const int64_t l1 = static_cast<int64_t>(t.size()), l2 = static_cast<int64_t>(c.size());
  if (l1 == 0) return 0;
  int64_t r = (std::min(l1, l2) - 3) / 2;
  // Division truncates, so lengths 2 to 4 give window 0 and only a shorter one goes negative and
  // gets 1.
  if (r < 0) r = 1;
  std::vector<int> ft(static_cast<size_t>(l1), 0), fc(static_cast<size_t>(l2), 0);
  int64_t m = 0, k = 0;
  for (int64_t p = 0; p < l1; p += static_cast<int64_t>(CharLen(t, static_cast<size_t>(p)))) {
    int64_t hi = std::min(p + r, l2 - 1);
    for (int64_t i = std::max<int64_t>(0, p - r); i <= hi; i++) {
      if (c[i] != t[p]) continue;
      // An equal byte already paired adds to k, which lowers the last term: "aabcd" against
      // "abcde" has m = 4 and k = 1, hence 3/4.
      if (fc[i] != 0) {
        ft[p] = 1;
        k++;
        continue;
      }
      if (ft[p] == 1) k--;
      ft[p] = 2;
      fc[i] = 2;
      m++;
      break;
    }
  }
  if (m == 0) return 0;
  double md = static_cast<double>(m);
  double j =
      (md / static_cast<double>(l1) + md / static_cast<double>(l2) + static_cast<double>(m - k) / md) / 3;
  int64_t q = std::min<int64_t>(l1, 4);
  int64_t l = 0;
  for (int64_t i = 0; i < q; i++) l += ft[i] == 2 ? 1 : 0;
  // The raise needs half of the first q typed bytes paired, at any place within the window.
  double s = l >= q / 2 ? j * (1 + static_cast<double>(l) / 10) : j;
  return std::min(1.0, s * (1 + static_cast<double>(l2) / 100));
}

std::vector<std::string> ScopedCommands::suggestForCandidate(size_t max, std::string_view typed) const {
  struct candidateStore {
    std::string name;
    double value;
  };
  std::vector<candidateStore> candidates;
  {
    std::scoped_lock lock(mu_);
    std::vector<int32_t> searched{assumedScope_};
    if (assumedScope_ != 0) searched.push_back(0);
    for (int32_t s : searched) {
      auto it = commands_.find(s);
      if (it == commands_.end()) continue;
      for (const auto& [name, cmd] : it->second) {
        double v = jaroDecreased(typed, name);
        if (v > 0.4) candidates.push_back({name, v});
      }
    }
  }
  // Stability keeps equal scores in search order, the assumed scope before scope 0. The names are
  // copies, so no lock is needed here.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const candidateStore& a, const candidateStore& b) { return a.value > b.value; });
  std::vector<std::string> out;
  for (size_t i = 0; i < candidates.size() && i < max; i++) out.push_back(candidates[i].name);
  return out;
}

}  // namespace grevel::debugstream
