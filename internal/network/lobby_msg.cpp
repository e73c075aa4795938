// The lobby message's JSON form: written by the shared writer in the fixed key order, read with nlohmann.
#include <nlohmann/json.hpp>

#include "base/json_writer.h"
#include "internal/network/session.h"

namespace corv::network {

namespace {

// The first six members go out whatever their value. Name, rating and difficulty are left out when
// empty or zero, and the decoder reads a missing key as that same empty or zero value, so a seat
// survives the round trip.
void writeSeat(base::JsonWriter& w, const Seat& s) {
  w.BeginObject();
  w.Member("slot", s.Slot).Member("race", s.Race).Member("ready", s.Ready).Member("taken", s.Taken);
  w.Member("connected", s.Connected).Member("bot", s.Bot);
  if (!s.Name.empty()) w.Member("name", s.Name);
  if (s.Rating != 0) w.Member("rating", s.Rating);
  if (s.Difficulty != 0) w.Member("difficulty", s.Difficulty);
  w.EndObject();
}

// These keys are capitalised, unlike the rest of the message, and DecodeLobbyMsg looks them up
// with the same spelling. A change on one side would raise no error: the field would just read as
// zero or empty.
void writeMatch(base::JsonWriter& w, const MatchStart& m) {
  w.BeginObject();
  w.Member("Map", m.Map).Member("Seed", static_cast<int64_t>(m.Seed));
  w.Key("Races").BeginArray();
  for (unit::Race r : m.Races) w.Int(static_cast<int>(r));
  w.EndArray();
  w.Member("Slot", m.Slot);
  w.EndObject();
}

// The "urls" array is written even when it has no entries, while username and credential are each
// left out on their own when empty.
void writeICE(base::JsonWriter& w, const ICEServer& s) {
  w.BeginObject();
  w.Key("urls").BeginArray();
  for (const auto& u : s.URLs) w.String(u);
  w.EndArray();
  if (!s.Username.empty()) w.Member("username", s.Username);
  if (!s.Credential.empty()) w.Member("credential", s.Credential);
  w.EndObject();
}

using json = nlohmann::json;

// Missing keys and keys of another type read as zero, so one odd member never costs the whole message.
template <typename T>
T get(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end()) return T{};
  if constexpr (std::is_same_v<T, std::string>) {
    return it->is_string() ? it->get<std::string>() : std::string();
  } else if constexpr (std::is_same_v<T, bool>) {
    return it->is_boolean() ? it->get<bool>() : false;
  } else {
    // A number with a fraction or exponent, such as 3.0, is a float to the parser and reads as
    // zero; it is not rounded.
    if (!it->is_number_integer()) return T{};
    // The parser stores non-negative integers as unsigned, so they are compared as uint64_t. Read
    // as signed first, 18446744073709551615 would turn into -1 and pass the range check below.
    // With T = int, 3000000000 exceeds 2147483647 and gives 0 instead of a wrapped value.
    if (it->is_number_unsigned()) {
      const uint64_t u = it->get<uint64_t>();
      return u > static_cast<uint64_t>(std::numeric_limits<T>::max()) ? T{} : static_cast<T>(u);
    }
    // Negative numbers end up here: for int, -5 passes and -3000000000 falls below the minimum and
    // gives 0.
    const int64_t v = it->get<int64_t>();
    if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        v > static_cast<int64_t>(std::numeric_limits<T>::max())) {
      return T{};
    }
    return static_cast<T>(v);
  }
}

// The result points into j, so it must not outlive the parsed document. Null covers both a missing
// key and a value of another type, which lets callers skip the part with one test.
const json* object(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_object() ? &*it : nullptr;
}

const json* array(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_array() ? &*it : nullptr;
}

}  // namespace

std::string EncodeLobbyMsg(const LobbyMsg& m) {
  base::JsonWriter w;
  w.BeginObject();
  w.Member("op", m.Op);
  if (m.Version != 0) w.Member("v", m.Version);
  if (!m.Code.empty()) w.Member("code", m.Code);
  if (!m.Token.empty()) w.Member("token", m.Token);
  // Race, slot and winner are written even when zero, unlike the other numbers at this level.
  w.Member("race", m.Race);
  if (m.Ready) w.Member("ready", true);
  if (m.Bots) w.Member("bots", true);
  if (m.Difficulty != 0) w.Member("difficulty", m.Difficulty);
  if (!m.SDP.empty()) w.Member("sdp", m.SDP);
  w.Member("slot", m.Slot);
  if (m.Host) w.Member("host", true);
  if (!m.Seats.empty()) {
    w.Key("seats").BeginArray();
    for (const auto& s : m.Seats) writeSeat(w, s);
    w.EndArray();
  }
  // Presence is what counts here: a match whose members are all zero is still written, and the
  // decoder sets m.Match again on finding the object. An empty seat or server list, by contrast,
  // is left out and comes back as an empty list.
  if (m.Match) {
    w.Key("match");
    writeMatch(w, *m.Match);
  }
  if (!m.ICE.empty()) {
    w.Key("ice").BeginArray();
    for (const auto& s : m.ICE) writeICE(w, s);
    w.EndArray();
  }
  if (!m.Msg.empty()) w.Member("msg", m.Msg);
  w.Member("winner", m.Winner);
  if (!m.Name.empty()) w.Member("name", m.Name);
  if (!m.Key.empty()) w.Member("key", m.Key);
  if (m.Ranked) w.Member("ranked", true);
  if (m.Profile) {
    const auto& p = *m.Profile;
    w.Key("profile").BeginObject();
    w.Member("name", p.Name).Member("tag", p.Tag).Member("rating", p.Rating).Member("league", p.League);
    w.Member("rank", p.Rank).Member("wins", p.Wins).Member("losses", p.Losses);
    w.Member("placementLeft", p.PlacementLeft);
    w.EndObject();
  }
  if (m.Queue) {
    w.Key("queue").BeginObject();
    w.Member("seconds", m.Queue->Seconds)
        .Member("players", m.Queue->Players)
        .Member("window", m.Queue->Window);
    w.EndObject();
  }
  if (m.Rated) {
    w.Key("rated").BeginObject();
    w.Member("before", m.Rated->Before).Member("after", m.Rated->After).Member("league", m.Rated->League);
    w.EndObject();
  }
  if (m.Seconds != 0) w.Member("seconds", m.Seconds);
  if (m.Requeue) w.Member("requeue", true);
  if (m.Draw) w.Member("draw", true);
  if (m.Ms != 0) w.Member("ms", m.Ms);
  w.EndObject();
  return w.str();  // nothing here is a double: the writer cannot fail
}

base::Result<LobbyMsg> DecodeLobbyMsg(std::string_view text) {
  // The false argument turns exceptions off, so malformed text comes back as a discarded value.
  // Valid JSON such as [] or 3 is not discarded, hence the separate object test. Past this check,
  // odd members fall back to zero and unknown keys are ignored.
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return base::Error("lobby message: not a JSON object");
  LobbyMsg m;
  m.Op = get<std::string>(j, "op");
  m.Version = get<int>(j, "v");
  m.Code = get<std::string>(j, "code");
  m.Token = get<std::string>(j, "token");
  m.Race = get<int>(j, "race");
  m.Ready = get<bool>(j, "ready");
  m.Bots = get<bool>(j, "bots");
  m.Difficulty = get<int>(j, "difficulty");
  m.SDP = get<std::string>(j, "sdp");
  m.Slot = get<int>(j, "slot");
  m.Host = get<bool>(j, "host");
  if (const json* seats = array(j, "seats")) {
    for (const auto& s : *seats) {
      // Dropping an entry shifts the later ones, so a seat's place is told by its slot member, not
      // by its index in the list.
      if (!s.is_object()) continue;
      // Seat is filled by position, so this order must follow its declaration. Swapping two
      // neighbours of the same type, such as ready and taken, would still compile.
      m.Seats.push_back(Seat{get<int>(s, "slot"), get<int>(s, "race"), get<bool>(s, "ready"),
                             get<bool>(s, "taken"), get<bool>(s, "connected"), get<bool>(s, "bot"),
                             get<std::string>(s, "name"), get<int>(s, "rating"), get<int>(s, "difficulty")});
    }
  }
  if (const json* match = object(j, "match")) {
    MatchStart ms;
    ms.Map = get<std::string>(*match, "Map");
    ms.Seed = get<int64_t>(*match, "Seed");
    if (const json* races = array(*match, "Races")) {
      for (const auto& r : *races) {
        // An entry that is not an integer becomes race 0 instead of being dropped, so the races
        // after it keep their index.
        ms.Races.push_back(static_cast<unit::Race>(r.is_number_integer() ? r.get<int>() : 0));
      }
    }
    ms.Slot = get<int>(*match, "Slot");
    m.Match = std::move(ms);
  }
  if (const json* ice = array(j, "ice")) {
    for (const auto& s : *ice) {
      if (!s.is_object()) continue;
      ICEServer srv;
      if (const json* urls = array(s, "urls")) {
        for (const auto& u : *urls) {
          if (u.is_string()) srv.URLs.push_back(u.get<std::string>());
        }
      }
      srv.Username = get<std::string>(s, "username");
      srv.Credential = get<std::string>(s, "credential");
      // A server is kept even if none of its URLs could be read.
      m.ICE.push_back(std::move(srv));
    }
  }
  m.Msg = get<std::string>(j, "msg");
  m.Winner = get<int>(j, "winner");
  m.Name = get<std::string>(j, "name");
  m.Key = get<std::string>(j, "key");
  m.Ranked = get<bool>(j, "ranked");
  if (const json* p = object(j, "profile")) {
    // Filled by position like Seat: rank, wins, losses and placementLeft are all int, so a wrong
    // order would go unnoticed by the compiler.
    m.Profile = Profile{get<std::string>(*p, "name"),   get<std::string>(*p, "tag"),  get<int>(*p, "rating"),
                        get<std::string>(*p, "league"), get<int>(*p, "rank"),         get<int>(*p, "wins"),
                        get<int>(*p, "losses"),         get<int>(*p, "placementLeft")};
  }
  if (const json* q = object(j, "queue")) {
    m.Queue = QueueStatus{get<int>(*q, "seconds"), get<int>(*q, "players"), get<int>(*q, "window")};
  }
  if (const json* r = object(j, "rated")) {
    m.Rated = RatingDelta{get<int>(*r, "before"), get<int>(*r, "after"), get<std::string>(*r, "league")};
  }
  m.Seconds = get<int>(j, "seconds");
  m.Requeue = get<bool>(j, "requeue");
  m.Draw = get<bool>(j, "draw");
  m.Ms = get<int>(j, "ms");
  return m;
}

}  // namespace corv::network
