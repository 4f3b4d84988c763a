#include "tools/songgen/synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace songgen {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// A fixed noise source, so every build writes the same song.
class Noise {
 public:
  double Next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state_ >> 11) / static_cast<double>(1ull << 53) * 2 - 1;
  }

 private:
  std::uint64_t state_ = 0x5eed;
};

// One-pole filters; `hz` is the corner frequency.
class LowPass {
 public:
  LowPass(double hz, double rate_hz) : a_(1 - std::exp(-kTwoPi * hz / rate_hz)) {}
  double operator()(double x) { return y_ += a_ * (x - y_); }

 private:
  double a_, y_ = 0;
};

class HighPass {
 public:
  HighPass(double hz, double rate_hz) : low_(hz, rate_hz) {}
  double operator()(double x) { return x - low_(x); }

 private:
  LowPass low_;
};

std::size_t Even(double samples) {
  return static_cast<std::size_t>(samples / 2) * 2;
}

double Decay(double t, double time_constant) {
  return std::exp(-t / time_constant);
}

// A short rise, so no sample starts with a click of its own.
double Attack(double t, double rise) {
  return t < rise ? t / rise : 1.0;
}

Sample Make(const char* name, const std::vector<double>& audio, int volume) {
  Sample s;
  s.name = name;
  s.data = ToEightBit(audio);
  s.volume = volume;
  return s;
}

// Band-limited saw made of `harmonics` partials, each weighted by `weight(h)`.
template <typename Weight>
double Partials(double phase, int harmonics, Weight weight) {
  double sum = 0;
  for (int h = 1; h <= harmonics; ++h) sum += weight(h) * std::sin(phase * h);
  return sum;
}

// A looped instrument: `attack_cycles` cycles whose tone changes with `cycle_shape(k, phase)`,
// then the last cycle repeated.
template <typename Shape>
Sample Looped(const char* name, int cycle, int attack_cycles, int volume, Shape cycle_shape) {
  std::vector<double> audio;
  for (int k = 0; k <= attack_cycles; ++k) {
    for (int i = 0; i < cycle; ++i) audio.push_back(cycle_shape(k, kTwoPi * i / cycle));
  }
  Sample s = Make(name, audio, volume);
  s.loop_start = static_cast<std::size_t>(attack_cycles * cycle);
  s.loop_length = static_cast<std::size_t>(cycle);
  return s;
}

}  // namespace

std::vector<std::int8_t> ToEightBit(const std::vector<double>& audio) {
  double peak = 1e-9;
  for (double v : audio) peak = std::max(peak, std::abs(v));
  std::vector<std::int8_t> out;
  out.reserve(audio.size() + 1);
  for (double v : audio) out.push_back(static_cast<std::int8_t>(std::lround(v / peak * 127)));
  if (out.size() % 2) out.push_back(0);
  return out;
}

Sample Kick(int note) {
  const double rate = PlaybackRateHz(note);
  Noise noise;
  std::vector<double> audio(Even(0.36 * rate));
  double phase = 0;
  for (std::size_t i = 0; i < audio.size(); ++i) {
    const double t = i / rate;
    // The pitch drops fast from a knock to the body's 48 Hz.
    phase += kTwoPi * (48 + 130 * Decay(t, 0.028)) / rate;
    const double body = std::sin(phase) * Decay(t, 0.2) * Attack(t, 0.0008);
    const double click = noise.Next() * Decay(t, 0.0015) * 0.35;
    audio[i] = std::tanh(2.2 * (body + click));
  }
  return Make("kick", audio, 64);
}

Sample Snare(int note) {
  const double rate = PlaybackRateHz(note);
  Noise noise;
  HighPass high(900, rate);
  LowPass low(6500, rate);
  std::vector<double> audio(Even(0.26 * rate));
  for (std::size_t i = 0; i < audio.size(); ++i) {
    const double t = i / rate;
    const double shell = 0.55 * std::sin(kTwoPi * 185 * t) * Decay(t, 0.055) +
                         0.3 * std::sin(kTwoPi * 330 * t) * Decay(t, 0.035);
    const double wires = low(high(noise.Next())) * Decay(t, 0.085);
    audio[i] = std::tanh(1.6 * (shell + 1.3 * wires) * Attack(t, 0.0005));
  }
  return Make("snare", audio, 44);
}

Sample Clap(int note) {
  const double rate = PlaybackRateHz(note);
  Noise noise;
  HighPass high(1000, rate);
  LowPass low(3500, rate);
  std::vector<double> audio(Even(0.24 * rate));
  for (std::size_t i = 0; i < audio.size(); ++i) {
    const double t = i / rate;
    // Three hands slightly apart, then the room.
    double envelope = 0.6 * Decay(t - 0.022, 0.07) * (t >= 0.022);
    for (double start : {0.0, 0.009, 0.017}) {
      if (t >= start) envelope += Decay(t - start, 0.0045);
    }
    audio[i] = low(high(noise.Next())) * envelope;
  }
  return Make("clap", audio, 46);
}

namespace {

// Six detuned square waves, as analogue cymbal circuits make them, through a high-pass.
std::vector<double> Metal(double rate, double seconds, double time_constant) {
  constexpr double kOscillatorsHz[] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
  Noise noise;
  HighPass first(6000, rate), second(6000, rate);
  std::vector<double> audio(Even(seconds * rate));
  for (std::size_t i = 0; i < audio.size(); ++i) {
    const double t = i / rate;
    double metal = 0;
    for (double hz : kOscillatorsHz) metal += std::sin(kTwoPi * hz * 1.9 * t) > 0 ? 1 : -1;
    const double hiss = noise.Next() * 2.2;
    audio[i] = second(first(metal + hiss)) * Decay(t, time_constant) * Attack(t, 0.0004);
  }
  return audio;
}

}  // namespace

Sample ClosedHat(int note) {
  return Make("closed hat", Metal(PlaybackRateHz(note), 0.07, 0.016), 60);
}

Sample OpenHat(int note) {
  return Make("open hat", Metal(PlaybackRateHz(note), 0.42, 0.13), 44);
}

Sample Bass() {
  constexpr int kCycle = 64;  // partials stay below half the rate up to the 31st
  return Looped("bass", kCycle, 40, 60, [](int k, double phase) {
    // A low-pass that closes over the first cycles: a plucked, round bass.
    const double corner = 2.5 + 12 * Decay(k, 5);
    const double level = 0.65 + 0.35 * Decay(k, 6);
    return level *
           Partials(phase, 24, [&](int h) { return 1.0 / h / (1 + std::pow(h / corner, 4)); });
  });
}

Sample Lead() {
  constexpr int kCycle = 32;
  return Looped("lead", kCycle, 24, 44, [](int k, double phase) {
    // A pulse whose width opens from 12% to 30% as the note settles.
    const double width = 0.30 - 0.18 * Decay(k, 6);
    return Partials(phase, 14, [&](int h) {
      return std::sin(std::numbers::pi * h * width) / h / (1 + std::pow(h / 9.0, 2));
    });
  });
}

Sample ChordStab(bool minor) {
  // Tones in multiples of the low root, which is 1/64 of the rate, like the bass's note.
  const double third = std::pow(2.0, (minor ? 3 : 4) / 12.0);
  const double fifth = std::pow(2.0, 7 / 12.0);
  const struct {
    double ratio, level;
  } tones[] = {{1, 0.7},          {2, 0.5}, {2 * third, 0.45},
               {2 * fifth, 0.45}, {4, 0.3}, {4 * third, 0.15}};
  constexpr double kNominalRateHz = 7000;  // about A-1, the stab's home
  std::vector<double> audio(Even(0.5 * kNominalRateHz));
  for (std::size_t i = 0; i < audio.size(); ++i) {
    const double t = i / kNominalRateHz;
    double sum = 0;
    for (const auto& tone : tones) {
      const double cycles_per_sample = tone.ratio / 64;
      const int harmonics = static_cast<int>(0.42 / cycles_per_sample);
      // Two voices a little apart, for the width of an ensemble.
      for (double detune : {0.997, 1.003}) {
        const double phase = kTwoPi * cycles_per_sample * detune * static_cast<double>(i);
        sum += tone.level * Partials(phase, std::min(harmonics, 10), [&](int h) {
                 return 1.0 / h / (1 + std::pow(h / 4.0, 2) * (1 + 40 * t));
               });
      }
    }
    audio[i] = sum * Decay(t, 0.22) * Attack(t, 0.003);
  }
  return Make(minor ? "minor stab" : "major stab", audio, 40);
}

}  // namespace songgen
