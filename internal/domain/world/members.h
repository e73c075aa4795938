// The members of a record, one by one: a structured binding of exactly N names, which compiles only
// when the record has exactly N non-static data members (all public, declared in the record itself
// or all in one base). The field lists use it to prove at compile time that they name every member.
#pragma once

#include <cstddef>
#include <tuple>

namespace corv::world::fields {

// References to the N members of t, in declaration order. A record with another number of members
// fails to compile here ("N names provided" / "decomposes into M elements"), and so does an N
// above the largest this supports (kMaxMembers): then add lines below.
inline constexpr size_t kMaxMembers = 48;

// clang-format off
#define CORV_MEMBERS_8 m1, m2, m3, m4, m5, m6, m7, m8
#define CORV_MEMBERS_16 CORV_MEMBERS_8, m9, m10, m11, m12, m13, m14, m15, m16
#define CORV_MEMBERS_24 CORV_MEMBERS_16, m17, m18, m19, m20, m21, m22, m23, m24
#define CORV_MEMBERS_32 CORV_MEMBERS_24, m25, m26, m27, m28, m29, m30, m31, m32
#define CORV_MEMBERS_40 CORV_MEMBERS_32, m33, m34, m35, m36, m37, m38, m39, m40
#define CORV_MEMBERS_48 CORV_MEMBERS_40, m41, m42, m43, m44, m45, m46, m47, m48
#define CORV_MEMBERS_BIND(n, ...)   \
  else if constexpr (N == n) {      \
    auto& [__VA_ARGS__] = t;        \
    return std::tie(__VA_ARGS__);   \
  }

template <size_t N, typename T>
constexpr auto members(T& t) {
  if constexpr (N == 0 || N > kMaxMembers) {
    static_assert(N > 0 && N <= kMaxMembers, "members: add lines for records this large");
    return std::tuple<>{};
  }
  CORV_MEMBERS_BIND(1, m1)
  CORV_MEMBERS_BIND(2, m1, m2)
  CORV_MEMBERS_BIND(3, m1, m2, m3)
  CORV_MEMBERS_BIND(4, m1, m2, m3, m4)
  CORV_MEMBERS_BIND(5, m1, m2, m3, m4, m5)
  CORV_MEMBERS_BIND(6, m1, m2, m3, m4, m5, m6)
  CORV_MEMBERS_BIND(7, m1, m2, m3, m4, m5, m6, m7)
  CORV_MEMBERS_BIND(8, m1, m2, m3, m4, m5, m6, m7, m8)
  CORV_MEMBERS_BIND(9, CORV_MEMBERS_8, m9)
  CORV_MEMBERS_BIND(10, CORV_MEMBERS_8, m9, m10)
  CORV_MEMBERS_BIND(11, CORV_MEMBERS_8, m9, m10, m11)
  CORV_MEMBERS_BIND(12, CORV_MEMBERS_8, m9, m10, m11, m12)
  CORV_MEMBERS_BIND(13, CORV_MEMBERS_8, m9, m10, m11, m12, m13)
  CORV_MEMBERS_BIND(14, CORV_MEMBERS_8, m9, m10, m11, m12, m13, m14)
  CORV_MEMBERS_BIND(15, CORV_MEMBERS_8, m9, m10, m11, m12, m13, m14, m15)
  CORV_MEMBERS_BIND(16, CORV_MEMBERS_8, m9, m10, m11, m12, m13, m14, m15, m16)
  CORV_MEMBERS_BIND(17, CORV_MEMBERS_16, m17)
  CORV_MEMBERS_BIND(18, CORV_MEMBERS_16, m17, m18)
  CORV_MEMBERS_BIND(19, CORV_MEMBERS_16, m17, m18, m19)
  CORV_MEMBERS_BIND(20, CORV_MEMBERS_16, m17, m18, m19, m20)
  CORV_MEMBERS_BIND(21, CORV_MEMBERS_16, m17, m18, m19, m20, m21)
  CORV_MEMBERS_BIND(22, CORV_MEMBERS_16, m17, m18, m19, m20, m21, m22)
  CORV_MEMBERS_BIND(23, CORV_MEMBERS_16, m17, m18, m19, m20, m21, m22, m23)
  CORV_MEMBERS_BIND(24, CORV_MEMBERS_16, m17, m18, m19, m20, m21, m22, m23, m24)
  CORV_MEMBERS_BIND(25, CORV_MEMBERS_24, m25)
  CORV_MEMBERS_BIND(26, CORV_MEMBERS_24, m25, m26)
  CORV_MEMBERS_BIND(27, CORV_MEMBERS_24, m25, m26, m27)
  CORV_MEMBERS_BIND(28, CORV_MEMBERS_24, m25, m26, m27, m28)
  CORV_MEMBERS_BIND(29, CORV_MEMBERS_24, m25, m26, m27, m28, m29)
  CORV_MEMBERS_BIND(30, CORV_MEMBERS_24, m25, m26, m27, m28, m29, m30)
  CORV_MEMBERS_BIND(31, CORV_MEMBERS_24, m25, m26, m27, m28, m29, m30, m31)
  CORV_MEMBERS_BIND(32, CORV_MEMBERS_24, m25, m26, m27, m28, m29, m30, m31, m32)
  CORV_MEMBERS_BIND(33, CORV_MEMBERS_32, m33)
  CORV_MEMBERS_BIND(34, CORV_MEMBERS_32, m33, m34)
  CORV_MEMBERS_BIND(35, CORV_MEMBERS_32, m33, m34, m35)
  CORV_MEMBERS_BIND(36, CORV_MEMBERS_32, m33, m34, m35, m36)
  CORV_MEMBERS_BIND(37, CORV_MEMBERS_32, m33, m34, m35, m36, m37)
  CORV_MEMBERS_BIND(38, CORV_MEMBERS_32, m33, m34, m35, m36, m37, m38)
  CORV_MEMBERS_BIND(39, CORV_MEMBERS_32, m33, m34, m35, m36, m37, m38, m39)
  CORV_MEMBERS_BIND(40, CORV_MEMBERS_32, m33, m34, m35, m36, m37, m38, m39, m40)
  CORV_MEMBERS_BIND(41, CORV_MEMBERS_40, m41)
  CORV_MEMBERS_BIND(42, CORV_MEMBERS_40, m41, m42)
  CORV_MEMBERS_BIND(43, CORV_MEMBERS_40, m41, m42, m43)
  CORV_MEMBERS_BIND(44, CORV_MEMBERS_40, m41, m42, m43, m44)
  CORV_MEMBERS_BIND(45, CORV_MEMBERS_40, m41, m42, m43, m44, m45)
  CORV_MEMBERS_BIND(46, CORV_MEMBERS_40, m41, m42, m43, m44, m45, m46)
  CORV_MEMBERS_BIND(47, CORV_MEMBERS_40, m41, m42, m43, m44, m45, m46, m47)
  CORV_MEMBERS_BIND(48, CORV_MEMBERS_40, m41, m42, m43, m44, m45, m46, m47, m48)
}

#undef CORV_MEMBERS_BIND
#undef CORV_MEMBERS_8
#undef CORV_MEMBERS_16
#undef CORV_MEMBERS_24
#undef CORV_MEMBERS_32
#undef CORV_MEMBERS_40
#undef CORV_MEMBERS_48
// clang-format on

}  // namespace corv::world::fields
