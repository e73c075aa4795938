#include "grevel/audio/play.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/lasting.h"
#include "grevel/audio/fade.h"
#include "grevel/audio/reader.h"
#include "grevel/task/pool.h"

namespace grevel::audio {

const base::Error& ErrMismatchedFormats() {
  static const auto& err =
      base::Lasting<const base::Error>("source and destination have differing PCM formats");
  return err;
}

namespace {

using namespace std::chrono_literals;

// Half a second of silence after a sound: the length of a writer's ring, so nothing of the
// sound is left to replay.
constexpr std::chrono::nanoseconds kClearLength = 500ms;

// What one increment did: written with more to come, written as the sound's last (padded with
// silence when short), or nothing left to write.
enum class Step { Wrote, WroteLast, Ended };

// Reads one increment and writes it.
base::Result<Step> CopyIncrement(pcm::Reader& reader, pcm::Writer& dest, std::vector<uint8_t>& buf) {
  pcm::IOResult rd = ReadFull(reader, buf);
  Step step = Step::Wrote;
  if (!rd.ok()) {
    if (rd.Err->Is(pcm::ErrEOF())) return Step::Ended;
    if (!rd.Err->Is(pcm::ErrUnexpectedEOF())) {
      return base::Wrapf(*rd.Err, "failed to read: {}", rd.Err->Message());
    }
    const auto n = static_cast<size_t>(std::clamp<int64_t>(rd.N, 0, static_cast<int64_t>(buf.size())));
    std::memset(buf.data() + n, 0, buf.size() - n);
    step = Step::WroteLast;
  }
  pcm::IOResult wr = dest.WritePCM(buf);
  if (!wr.ok()) return base::Wrapf(*wr.Err, "failed to write: {}", wr.Err->Message());
  return step;
}

}  // namespace

base::Result<void> Play(const task::Context& ctx, std::unique_ptr<pcm::Reader> reader,
                        const std::vector<PlayOption>& options) {
  PlayOptions o;
  for (const auto& opt : options) {
    if (opt) opt(o);
  }
  if (!reader) return base::Error("no sound to play");

  std::shared_ptr<pcm::Writer> dest = o.Destination;
  bool owned = false;
  if (!dest) {
    auto made = NewWriter(reader->PCMFormat());
    if (!made.ok()) return made.error();
    dest = std::move(*made);
    owned = true;
  }
  // A writer made here is closed on every way out, last of all.
  struct Closer {
    std::shared_ptr<pcm::Writer> w;
    ~Closer() {
      if (w) (void)w->Close();
    }
  } closer{owned ? dest : nullptr};

  if (!o.AllowMismatchedFormats) {
    const pcm::Format a = reader->PCMFormat();
    const pcm::Format b = dest->PCMFormat();
    if (a.SampleRate != b.SampleRate || a.Channels != b.Channels || a.Bits != b.Bits) {
      return ErrMismatchedFormats();
    }
  }
  if (o.CopyIncrement <= 0ns || o.CopyIncrement > 1s) {
    return base::Error("copy increment must lie between 1ns and 1s");
  }
  const auto perSecond = static_cast<uint32_t>(1'000'000'000 / o.CopyIncrement.count());
  const uint32_t size = dest->PCMFormat().BytesPerSecond() / perSecond;
  if (size == 0) return base::Error("copy increment holds no whole byte");
  std::vector<uint8_t> buf(size);

  // The chase: the first increments go out at once. A sound that ends here still gets the
  // paced clearing below once anything of it was written.
  bool ended = false;
  bool wroteAny = false;
  for (int64_t i = 0; i < o.ChaseIncrements && !ended; ++i) {
    auto step = CopyIncrement(*reader, *dest, buf);
    if (!step.ok()) return step.error();
    ended = *step != Step::Wrote;
    wroteAny = wroteAny || *step != Step::Ended;
  }
  if (ended && !wroteAny) return base::Ok();  // nothing to play, nothing to clear

  const task::TimeSource& clock = o.Clock ? *o.Clock : task::SystemTime();
  task::Ticker ticker(o.CopyIncrement, clock);
  const task::Signal never;

  // Clearing runs on every way out from here on: one increment of silence a tick until half a
  // second has gone out. Write errors no longer matter.
  struct Clearer {
    bool on;
    task::Ticker& ticker;
    const task::Signal& never;
    pcm::Writer& dest;
    std::vector<uint8_t>& buf;
    std::chrono::nanoseconds increment;
    ~Clearer() {
      if (!on) return;
      std::fill(buf.begin(), buf.end(), uint8_t{0});
      for (std::chrono::nanoseconds cleared{0}; cleared < kClearLength; cleared += increment) {
        if (!ticker.Next(never)) break;
        (void)dest.WritePCM(buf);
      }
      ticker.Stop();
    }
  } clearer{o.ClearBufferOnStop, ticker, never, *dest, buf, o.CopyIncrement};

  const task::Signal done = ctx.Done();
  while (!ended) {
    if (!ticker.Next(done)) break;  // the context is done
    auto step = CopyIncrement(*reader, *dest, buf);
    if (!step.ok()) return step.error();
    ended = *step != Step::Wrote;
  }
  if (ended || o.FadeOutOnStop <= 0ns) return base::Ok();

  // Stopped: fade out, and stop for good at twice the fade's length. A tick that falls due
  // together with that moment goes to the stop.
  reader = FadeOut(o.FadeOutOnStop, std::move(reader));
  const task::TimePoint stopAt = task::SaturatingAdd(clock.Now(), 2 * o.FadeOutOnStop);
  for (;;) {
    auto tick = ticker.Next(never);
    if (!tick || *tick >= stopAt) return base::Ok();
    auto step = CopyIncrement(*reader, *dest, buf);
    if (!step.ok()) return step.error();
    if (*step != Step::Wrote) return base::Ok();
  }
}

}  // namespace grevel::audio
