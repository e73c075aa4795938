// The sound device on Linux: one SDL2 output device, opened on the first NewWriter, playing
// 16-bit mono at 44,100 Hz. Every writer is a voice of one mixer that the device's callback
// pulls from; writers in other formats go through SDL's converter on their way in.
#ifndef _WIN32

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "grevel/audio/device.h"
#include "grevel/audio/mixer.h"
#include "grevel/audio/play.h"
#include "grevel/dlog/dlog.h"
#include "grevel/grevelerr/errors.h"

namespace grevel::audio {
namespace {

constexpr int kDeviceRate = 44100;
constexpr Uint16 kDevicePeriod = 1024;  // samples the device asks for at a time

class SDLDevice {
 public:
  // The one device, or nullptr when the system has none (said once in the log).
  static SDLDevice* Get() {
    static std::once_flag once;
    static SDLDevice* device = nullptr;
    std::call_once(once, [] {
      auto* d = new SDLDevice();  // lives for the rest of the process
      if (d->Open()) {
        device = d;
      } else {
        delete d;
        dlog::Error(dlog::LogCode::NoDefaultAudioDevice);
      }
    });
    return device;
  }

  Mixer& mixer() { return mixer_; }

 private:
  SDLDevice() : mixer_(kDeviceRate / 2) {}

  bool Open() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{};
    want.freq = kDeviceRate;
    want.format = AUDIO_S16LSB;
    want.channels = 1;
    want.samples = kDevicePeriod;
    want.callback = &SDLDevice::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id_ == 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    SDL_PauseAudioDevice(id_, 0);
    return true;
  }

  static void SDLCALL Callback(void* self, Uint8* stream, int len) {
    auto* d = static_cast<SDLDevice*>(self);
    d->mixer_.Mix(std::span<int16_t>(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(len) / 2));
  }

  Mixer mixer_;
  SDL_AudioDeviceID id_ = 0;
};

const SDL_AudioSpec kDeviceSpec = [] {
  SDL_AudioSpec s{};
  s.freq = kDeviceRate;
  s.format = AUDIO_S16LSB;
  s.channels = 1;
  return s;
}();

class sdlWriter : public pcm::Writer {
 public:
  sdlWriter(SDLDevice& device, pcm::Format format, SDL_AudioStream* stream)
      : device_(device), format_(format), stream_(stream), voice_(device.mixer().Add()) {}
  ~sdlWriter() override { (void)Close(); }

  pcm::Format PCMFormat() const override { return format_; }

  pcm::IOResult WritePCM(std::span<const uint8_t> bytes) override {
    std::scoped_lock lock(mu_);
    if (closed_) return {0, base::Error("write to a closed audio writer")};
    // Increments need not end on a whole frame: the part of a frame a write ends with waits
    // for the rest.
    std::span<const uint8_t> whole = bytes;
    const size_t frame = std::max<size_t>(format_.SampleSize(), 1);
    if (!carry_.empty() || bytes.size() % frame != 0) {
      carry_.insert(carry_.end(), bytes.begin(), bytes.end());
      joined_.assign(carry_.begin(), carry_.end() - long(carry_.size() % frame));
      carry_.erase(carry_.begin(), carry_.end() - long(carry_.size() % frame));
      whole = joined_;
    }
    if (stream_ != nullptr) {
      if (!whole.empty() && SDL_AudioStreamPut(stream_, whole.data(), static_cast<int>(whole.size())) != 0) {
        return {0, base::Error(std::string("failed to convert: ") + SDL_GetError())};
      }
      const int avail = SDL_AudioStreamAvailable(stream_);
      samples_.resize(static_cast<size_t>(avail) / 2);
      const int got = SDL_AudioStreamGet(stream_, samples_.data(), static_cast<int>(samples_.size() * 2));
      if (got < 0) return {0, base::Error(std::string("failed to convert: ") + SDL_GetError())};
      samples_.resize(static_cast<size_t>(got) / 2);
    } else {
      // 16-bit mono at the device's rate: the bytes are the samples.
      samples_.resize(whole.size() / 2);
      for (size_t k = 0; k < samples_.size(); ++k) {
        samples_[k] = static_cast<int16_t>(uint16_t(whole[2 * k]) | (uint16_t(whole[2 * k + 1]) << 8));
      }
    }
    auto res = device_.mixer().Write(*voice_, samples_);
    if (!res.ok()) return {0, res.error()};
    return {static_cast<int64_t>(bytes.size()), std::nullopt};
  }

  base::Result<void> Close() override {
    std::scoped_lock lock(mu_);
    if (closed_) return base::Ok();
    closed_ = true;
    device_.mixer().Remove(voice_);
    if (stream_ != nullptr) SDL_FreeAudioStream(stream_);
    stream_ = nullptr;
    return base::Ok();
  }

 private:
  SDLDevice& device_;
  const pcm::Format format_;
  std::mutex mu_;  // one write or close at a time
  SDL_AudioStream* stream_;
  std::shared_ptr<Mixer::Voice> voice_;
  std::vector<int16_t> samples_;
  std::vector<uint8_t> carry_;   // the start of a frame the last write ended with
  std::vector<uint8_t> joined_;  // the carried bytes and a write's bytes, whole frames only
  bool closed_ = false;
};

}  // namespace

base::Result<std::shared_ptr<pcm::Writer>> NewWriter(pcm::Format format) {
  SDLDevice* device = SDLDevice::Get();
  if (device == nullptr) return grevelerr::ToError(grevelerr::NotFound{"audioDevice"});
  SDL_AudioFormat sdlFormat;
  switch (format.Bits) {
    case 8:
      sdlFormat = AUDIO_S8;  // the engine's 8-bit samples are signed
      break;
    case 16:
      sdlFormat = AUDIO_S16LSB;
      break;
    case 32:
      sdlFormat = AUDIO_S32LSB;
      break;
    default:
      return pcm::ErrUnsupportedBits();
  }
  if (format.Channels == 0 || format.Channels > 8 || format.SampleRate == 0 || format.SampleRate > 384000) {
    return grevelerr::ToError(grevelerr::UnsupportedFormat{
        fmt::format("{} channels at {} Hz", format.Channels, format.SampleRate)});
  }
  SDL_AudioStream* stream = nullptr;
  if (!(sdlFormat == kDeviceSpec.format && format.Channels == kDeviceSpec.channels &&
        static_cast<int>(format.SampleRate) == kDeviceSpec.freq)) {
    stream = SDL_NewAudioStream(sdlFormat, static_cast<Uint8>(format.Channels),
                                static_cast<int>(format.SampleRate), kDeviceSpec.format, kDeviceSpec.channels,
                                kDeviceSpec.freq);
    if (stream == nullptr) return base::Error(std::string("failed to convert: ") + SDL_GetError());
  }
  return std::shared_ptr<pcm::Writer>(std::make_shared<sdlWriter>(*device, format, stream));
}

size_t DeviceVoices() {
  SDLDevice* device = SDLDevice::Get();
  return device == nullptr ? 0 : device->mixer().Voices();
}

uint64_t DeviceSamplesMixed() {
  SDLDevice* device = SDLDevice::Get();
  return device == nullptr ? 0 : device->mixer().Mixed();
}

}  // namespace grevel::audio

#endif  // _WIN32
