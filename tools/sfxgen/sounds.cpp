#include "tools/sfxgen/sounds.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "base/random.h"

namespace sfxgen {
namespace {

double Midi(int note) { return 440 * std::pow(2.0, (note - 69) / 12.0); }

// An effect's last steps: no offset, ends that start and stop at zero, its loudness, then
// silence after it so nothing of it lingers in a device's ring.
Buffer Finish(Buffer buf, double peakDb, double fadeOut = 0.008, double silence = 0.03) {
  RemoveDC(buf);
  FadeEnds(buf, 0.001, fadeOut);
  NormalisePeak(buf, peakDb);
  buf.resize(buf.size() + Samples(silence), 0.0);
  return buf;
}

// A crisp, short tick for buttons: a bright noise snap over a small falling ping.
Buffer Click() {
  Buffer b;
  AddNoise(b, {.length = 0.03,
               .amp = 0.7,
               .centre = {6500, 4000, 0.02},
               .q = 1.2,
               .env = {.attack = 0.0005, .decay = 0.004, .release = 0.005},
               .seed = 3});
  AddNote(b, {.length = 0.03,
              .amp = 0.3,
              .pitch = {3200, 2600, 0.02},
              .env = {.attack = 0.0005, .decay = 0.006, .release = 0.005}});
  return Finish(b, -6, 0.004, 0.01);
}

// A soft acknowledgement: one rounded bell tone with a quiet fifth above.
Buffer Ack() {
  Buffer b;
  AddNote(b, {.length = 0.22,
              .amp = 0.5,
              .pitch = {740},
              .env = {.attack = 0.012, .decay = 0.07, .release = 0.05},
              .fmRatio = 2,
              .fmIndex = 0.6});
  AddNote(b, {.length = 0.22,
              .amp = 0.2,
              .pitch = {1110},
              .env = {.attack = 0.015, .decay = 0.05, .release = 0.05}});
  LowPass(b, 3000);
  Reverb(b, 0.15);
  return Finish(b, -9, 0.02);
}

// Move, gather or patrol: two light rising pips, "on my way".
Buffer Move() {
  Buffer b;
  AddNote(b, {.length = 0.07,
              .amp = 0.5,
              .wave = Wave::Triangle,
              .pitch = {520, 620, 0.05},
              .env = {.attack = 0.004, .decay = 0.03, .release = 0.02}});
  AddNote(b, {.start = 0.075,
              .length = 0.1,
              .amp = 0.5,
              .wave = Wave::Triangle,
              .pitch = {700, 840, 0.06},
              .env = {.attack = 0.004, .decay = 0.04, .release = 0.025}});
  LowPass(b, 4000);
  Reverb(b, 0.12);
  return Finish(b, -6, 0.02);
}

// Attack or attack-move: two low, buzzy, falling stabs with a hit on each, "dun-DUN".
Buffer AttackOrder() {
  Buffer b;
  const double starts[] = {0, 0.09};
  const double from[] = {196, 262}, to[] = {150, 180}, len[] = {0.08, 0.14};
  for (int i = 0; i < 2; ++i) {
    AddNote(b, {.start = starts[i],
                .length = len[i],
                .amp = 0.45 + 0.05 * i,
                .wave = Wave::Saw,
                .pitch = {from[i], to[i], len[i]},
                .env = {.attack = 0.003, .decay = 0.04 + 0.02 * i, .release = 0.025},
                .detune = 12});
    AddNoise(b, {.start = starts[i],
                 .length = 0.03,
                 .amp = 0.3,
                 .centre = {2500, 800, 0.03},
                 .q = 0.8,
                 .env = {.attack = 0.001, .decay = 0.01, .release = 0.01},
                 .seed = uint64_t(40 + i)});
  }
  LowPass(b, 2500, 1.2);
  return Finish(b, -5, 0.02);
}

// A rejected order: a low, beating buzz, twice.
Buffer Error() {
  Buffer b;
  for (int k = 0; k < 2; ++k) {
    const double at = 0.16 * k;
    const Envelope env{.attack = 0.006, .hold = 0.08, .decay = 0, .release = 0.03};
    AddNote(b, {.start = at,
                .length = 0.13,
                .amp = 0.5,
                .wave = Wave::Square,
                .pitch = {110},
                .env = env,
                .detune = 18});
    AddNote(b, {.start = at, .length = 0.13, .amp = 0.25, .wave = Wave::Saw, .pitch = {55}, .env = env});
  }
  LowPass(b, 1100, 0.9);
  return Finish(b, -7, 0.02);
}

// The organic factions' shots: a wet snap of jaws over a short low thud, then a second, smaller
// crunch.
Buffer Bite() {
  Buffer b;
  AddNoise(b, {.length = 0.12,
               .amp = 0.8,
               .centre = {3200, 450, 0.1},
               .q = 2.5,
               .env = {.attack = 0.001, .decay = 0.035, .release = 0.03},
               .seed = 7});
  AddNote(b, {.length = 0.1,
              .amp = 0.3,
              .pitch = {160, 70, 0.08},
              .env = {.attack = 0.002, .decay = 0.03, .release = 0.03}});
  AddNoise(b, {.start = 0.045,
               .length = 0.06,
               .amp = 0.5,
               .centre = {2200, 700, 0.05},
               .q = 3,
               .env = {.attack = 0.001, .decay = 0.015, .release = 0.02},
               .seed = 8});
  LowPass(b, 6000);
  return Finish(b, -4, 0.02);
}

// The machines' shots: a zap that dives from high to low, with a metallic edge.
Buffer Laser() {
  Buffer b;
  AddNote(b, {.length = 0.18,
              .amp = 0.5,
              .wave = Wave::Square,
              .pitch = {2600, 320, 0.16},
              .env = {.attack = 0.001, .decay = 0.06, .release = 0.03},
              .fmRatio = 0.5,
              .fmIndex = 2});
  AddNote(b, {.length = 0.18,
              .amp = 0.35,
              .pitch = {3900, 480, 0.16},
              .env = {.attack = 0.001, .decay = 0.05, .release = 0.03}});
  LowPass(b, 7000);
  Reverb(b, 0.1, 0.7);
  return Finish(b, -6, 0.02);
}

// A unit is ready: a quick rising major arpeggio of bell tones.
Buffer SpawnUnit() {
  Buffer b;
  const int notes[] = {72, 76, 79};
  for (int i = 0; i < 3; ++i) {
    AddNote(b, {.start = 0.07 * i,
                .length = 0.3,
                .amp = 0.35,
                .pitch = {Midi(notes[i])},
                .env = {.attack = 0.004, .decay = 0.12, .release = 0.08},
                .fmRatio = 2,
                .fmIndex = 1.5});
  }
  Reverb(b, 0.3, 1.3);
  return Finish(b, -6, 0.05);
}

// A building is placed: a heavy thump, a knock as it lands and a lighter one as it settles.
Buffer SpawnBuilding() {
  Buffer b;
  AddNote(b, {.length = 0.25,
              .amp = 0.8,
              .pitch = {120, 45, 0.15},
              .env = {.attack = 0.002, .decay = 0.08, .release = 0.05}});
  AddNoise(b, {.length = 0.08,
               .amp = 0.4,
               .centre = {900, 300, 0.06},
               .q = 1,
               .env = {.attack = 0.001, .decay = 0.02, .release = 0.03},
               .seed = 11});
  AddNote(b, {.length = 0.12,
              .amp = 0.3,
              .pitch = {330},
              .env = {.attack = 0.001, .decay = 0.03, .release = 0.03},
              .fmRatio = 1.4,
              .fmIndex = 3});
  AddNote(b, {.start = 0.12,
              .length = 0.1,
              .amp = 0.15,
              .pitch = {440},
              .env = {.attack = 0.001, .decay = 0.025, .release = 0.03},
              .fmRatio = 1.4,
              .fmIndex = 3});
  Reverb(b, 0.25);
  return Finish(b, -4, 0.04);
}

// A unit or structure lost: a wet, gurgling squelch that sinks away.
Buffer Death() {
  Buffer b;
  AddNoise(b, {.length = 0.5,
               .amp = 0.7,
               .centre = {1600, 140, 0.45},
               .q = 4,
               .env = {.attack = 0.005, .decay = 0.2, .release = 0.1},
               .seed = 21});
  for (size_t i = 0; i < b.size(); ++i) {
    b[i] *= 1 - 0.45 * (0.5 + 0.5 * std::sin(2 * kPi * 22 * double(i) / kRate));  // the gurgle
  }
  AddNote(b, {.length = 0.45,
              .amp = 0.5,
              .pitch = {220, 45, 0.4},
              .env = {.attack = 0.005, .decay = 0.15, .release = 0.1},
              .fmRatio = 0.5,
              .fmIndex = 1.5});
  LowPass(b, 4000);
  return Finish(b, -4, 0.05);
}

// Under attack: an urgent high-low alarm, three times.
Buffer UnderAttack() {
  Buffer b;
  const Envelope env{.attack = 0.003, .hold = 0.07, .decay = 0, .release = 0.02};
  for (int r = 0; r < 3; ++r) {
    AddNote(
        b, {.start = 0.24 * r, .length = 0.1, .amp = 0.45, .wave = Wave::Square, .pitch = {988}, .env = env});
    AddNote(b, {.start = 0.24 * r + 0.11,
                .length = 0.1,
                .amp = 0.45,
                .wave = Wave::Square,
                .pitch = {740},
                .env = env});
  }
  LowPass(b, 3500, 0.9);
  Reverb(b, 0.1);
  return Finish(b, -7, 0.02);
}

// Work complete: a bright rising chime of four bell tones that rings out.
Buffer BuildComplete() {
  Buffer b;
  const int notes[] = {84, 88, 91, 96};
  for (int i = 0; i < 4; ++i) {
    const double start = 0.09 * i;
    AddNote(b, {.start = start,
                .length = 0.9 - start,
                .amp = 0.3,
                .pitch = {Midi(notes[i])},
                .env = {.attack = 0.002, .decay = 0.35, .release = 0.15},
                .fmRatio = 3.5,
                .fmIndex = 1.2});
  }
  LowPass(b, 6000);
  Reverb(b, 0.35, 1.5);
  return Finish(b, -6, 0.1);
}

// The menu: slow pad chords under a sparse bell melody in A minor, with a soft bass; twelve
// bars of 3.5 s (42 s), looping.
Buffer MusicMenu() {
  const double bar = 3.5;
  const size_t length = Samples(12 * bar);
  const int chords[6][3] = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55},
                            {55, 59, 62}, {57, 60, 64}, {52, 55, 59}};
  Buffer pad(length + Samples(4)), bass(pad.size()), bells(pad.size());
  for (int c = 0; c < 6; ++c) {
    const double at = 2 * bar * c;
    for (int k = 0; k < 3; ++k) {
      AddNote(pad, {.start = at,
                    .length = 2 * bar + 0.8,
                    .amp = 0.12,
                    .wave = Wave::Saw,
                    .pitch = {Midi(chords[c][k])},
                    .env = {.attack = 1.2, .decay = 0, .release = 1.5},
                    .detune = 9});
    }
    AddNote(bass, {.start = at,
                   .length = 2 * bar + 0.8,
                   .amp = 0.16,
                   .pitch = {Midi(chords[c][0] - 12)},
                   .env = {.attack = 0.8, .decay = 0, .release = 1.5}});
  }
  LowPass(pad, 900);
  // The melody: two or three notes a bar from the A minor pentatonic, picked by a fixed seed.
  const int scale[] = {69, 72, 74, 76, 79, 81};
  base::Random rng = base::Random::Sound(2024);
  for (int beat = 0; beat < 12 * 4; ++beat) {
    if (rng.Float64() < 0.4) continue;
    const int note = scale[rng.Next() % 6];
    AddNote(bells, {.start = beat * bar / 4,
                    .length = 1.6,
                    .amp = 0.16,
                    .pitch = {Midi(note)},
                    .env = {.attack = 0.01, .decay = 0.6, .release = 0.5},
                    .fmRatio = 2,
                    .fmIndex = 1.2});
  }
  Buffer mix(std::max({pad.size(), bass.size(), bells.size()}), 0.0);
  for (size_t i = 0; i < pad.size(); ++i) mix[i] += pad[i];
  for (size_t i = 0; i < bass.size(); ++i) mix[i] += bass[i];
  for (size_t i = 0; i < bells.size(); ++i) mix[i] += bells[i];
  mix.resize(length + Samples(4), 0.0);
  Reverb(mix, 0.4, 2, 0.84);
  RemoveDC(mix);
  WrapTail(mix, length);
  NormalisePeak(mix, -6);
  return mix;
}

// A match: a steady pulse of kick, off-beat hats and eighth-note bass under a D minor pad and a
// plucked arpeggio; twenty bars of 2.1 s (42 s), looping.
Buffer MusicGame() {
  const double beat = 0.525;
  const int bars = 20;
  const size_t length = Samples(bars * 4 * beat);
  const int chords[4][3] = {{50, 53, 57}, {46, 50, 53}, {48, 52, 55}, {45, 48, 52}};
  Buffer drums(length + Samples(3)), bass(drums.size()), pad(drums.size()), pluck(drums.size());
  for (int b = 0; b < bars * 4; ++b) {
    const double at = b * beat;
    AddNote(drums, {.start = at,
                    .length = 0.3,
                    .amp = 0.45,
                    .pitch = {150, 48, 0.08},
                    .env = {.attack = 0.001, .decay = 0.09, .release = 0.05}});
    AddNoise(drums, {.start = at + beat / 2,
                     .length = 0.05,
                     .amp = 0.12,
                     .centre = {8000, 8000, 0},
                     .q = 0.9,
                     .env = {.attack = 0.001, .decay = 0.012, .release = 0.02},
                     .seed = uint64_t(100 + b)});
  }
  for (int e = 0; e < bars * 8; ++e) {
    const auto& chord = chords[(e / 16) % 4];
    const double at = e * beat / 2;
    AddNote(bass, {.start = at,
                   .length = 0.24,
                   .amp = 0.22,
                   .wave = Wave::Saw,
                   .pitch = {Midi(chord[0] - 12)},
                   .env = {.attack = 0.004, .decay = 0.12, .release = 0.03}});
    const int tone = chord[(e % 4 == 3) ? 1 : e % 3] + 12;
    AddNote(pluck, {.start = at,
                    .length = 0.2,
                    .amp = 0.08,
                    .wave = Wave::Triangle,
                    .pitch = {Midi(tone)},
                    .env = {.attack = 0.003, .decay = 0.07, .release = 0.04},
                    .fmRatio = 2,
                    .fmIndex = 0.8});
  }
  LowPass(bass, 600);
  for (int c = 0; c < bars / 2; ++c) {
    const double at = c * 8 * beat;
    for (int k = 0; k < 3; ++k) {
      AddNote(pad, {.start = at,
                    .length = 8 * beat + 0.5,
                    .amp = 0.07,
                    .wave = Wave::Saw,
                    .pitch = {Midi(chords[c % 4][k])},
                    .env = {.attack = 0.3, .decay = 0, .release = 0.6},
                    .detune = 10});
    }
  }
  LowPass(pad, 1200);
  Buffer mix(length + Samples(3), 0.0);
  for (const Buffer* part : {&drums, &bass, &pad, &pluck}) {
    for (size_t i = 0; i < part->size() && i < mix.size(); ++i) mix[i] += (*part)[i];
  }
  Reverb(mix, 0.18, 1.2);
  RemoveDC(mix);
  WrapTail(mix, length);
  NormalisePeak(mix, -6);
  return mix;
}

}  // namespace

std::vector<Sound> MakeAll() {
  std::vector<Sound> all;
  auto sfx = [&](const char* name, Buffer b) {
    all.push_back({std::string("assets/audio/sfx/") + name, std::move(b), false});
  };
  sfx("sfx_spawn_unit.wav", SpawnUnit());
  sfx("sfx_spawn_building.wav", SpawnBuilding());
  sfx("sfx_attack_laser.wav", Laser());
  sfx("sfx_click.wav", Click());
  sfx("sfx_error.wav", Error());
  sfx("sfx_attack_bite.wav", Bite());
  sfx("sfx_ack.wav", Ack());
  sfx("sfx_move.wav", Move());
  sfx("sfx_attack_order.wav", AttackOrder());
  sfx("sfx_death.wav", Death());
  sfx("sfx_under_attack.wav", UnderAttack());
  sfx("sfx_build_complete.wav", BuildComplete());
  all.push_back({"assets/audio/music/music_game.wav", MusicGame(), true});
  all.push_back({"assets/audio/music/music_menu.wav", MusicMenu(), true});
  return all;
}

bool WriteAll(const std::string& root) {
  namespace fs = std::filesystem;
  for (const auto& s : MakeAll()) {
    const fs::path p = fs::path(root) / s.path;
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    const std::string bytes = EncodeWav(s.samples);
    // Through a temporary file, so a build that stops half-way never leaves a torn sound.
    const fs::path tmp = p.string() + ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), std::streamsize(bytes.size()));
      if (!out.flush()) {
        std::cerr << "sfxgen: cannot write " << tmp << "\n";
        return false;
      }
    }
    fs::rename(tmp, p, ec);
    if (ec) {
      std::cerr << "sfxgen: cannot write " << p << ": " << ec.message() << "\n";
      return false;
    }
  }
  return true;
}

}  // namespace sfxgen
