/*
 * Tells the players of an ended match how it ended, each with a message built for their own slot.
 * An unranked match is announced straight away; a ranked one is first posted to the ladder, and
 * the announcement follows from that job. A player who comes back in between hears nothing until
 * then.
 */
#include "internal/matchserver/results.h"

#include <ctime>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "internal/matchserver/connections.h"
#include "internal/matchserver/rooms.h"
#include "internal/matchserver/store.h"

namespace corv::matchserver {

namespace {

network::LobbyMsg overMsg(const match& m, int slot) {
  network::LobbyMsg o = lobbyOp("over");
  o.Winner = m.winner;
  o.Draw = m.draw;
  o.Rated = m.rated[slot];
  return o;
}

}  // namespace

void results::over(const std::shared_ptr<room>& r) {
  // A ranked "over" waits for the ratings: each player hears their own change.
  if (r->ranked) return record(r);
  for (int i = 0; i < kSeats; ++i) sendTo(r->seats[i].client, overMsg(*r->m, i));
}

void results::tell(const room& r, int slot, const std::shared_ptr<Client>& c) {
  const network::LobbyMsg o = overMsg(*r.m, slot);
  if (!r.ranked || o.Rated) sendTo(c, o);
}

void results::record(const std::shared_ptr<room>& r) {
  const match& m = *r->m;
  RankedResult res;
  for (int i = 0; i < kSeats; ++i) {
    res.Player[i] = r->ids[i];
    res.Race[i] = r->seats[i].race;
  }
  res.Map = m.start.Map;
  const Clock::time_point now = Clock::now();
  // Zero when the start was never set or lies ahead of now; otherwise part seconds are dropped, so
  // 90.9 s gives 90.
  res.Seconds =
      m.startAt == Clock::time_point{} || now < m.startAt
          ? 0
          : static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(now - m.startAt).count());
  res.Winner = m.winner;
  res.Draw = m.draw;
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  res.At = fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", tm);
  // The job's copy of r keeps the room alive. The store is written before the lock is taken, so
  // the hub does not wait on it; rated needs the lock.
  ladder_.post([this, r, res](Store& st) {
    auto d = st.Record(res);
    std::scoped_lock lock(lock_.mu);
    rated(r, d);
  });
}

void results::rated(const std::shared_ptr<room>& r,
                    const base::Result<std::array<network::RatingDelta, 2>>& d) {
  if (!d.ok())
    conns_.logFrom(r->owner.address, fmt::format("room {}: the ranked result was not written: {}", r->code,
                                                 d.error().Message()));
  // A failed write still sends the winner and draw. A delta must be stored before overMsg copies
  // it.
  for (int i = 0; i < kSeats; ++i) {
    if (d.ok()) r->m->rated[i] = (*d)[i];
    sendTo(r->seats[i].client, overMsg(*r->m, i));
  }
  if (d.ok()) {
    conns_.logFrom(r->owner.address,
                   fmt::format("room {}: ratings {} → {} and {} → {}", r->code, (*d)[0].Before, (*d)[0].After,
                               (*d)[1].Before, (*d)[1].After));
  }
}

}  // namespace corv::matchserver
