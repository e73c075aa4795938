// The sound device on Windows: DirectSound, loaded by name on the first NewWriter, at the
// normal cooperative level. Each writer is a secondary buffer of its own; the system mixes
// them.
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <atomic>
#include <mutex>

#include <fmt/format.h>

#include "grevel/audio/device.h"
#include "grevel/audio/play.h"
#include "grevel/audio/writer_dsound.h"
#include "grevel/dlog/dlog.h"
#include "grevel/grevelerr/errors.h"

namespace grevel::audio {
namespace {

using CreateFn = HRESULT(WINAPI*)(LPCGUID, LPDIRECTSOUND*, LPUNKNOWN);

std::atomic<size_t> gLiveBuffers{0};

base::Error DSError(const char* what, HRESULT hr) {
  return base::Error(fmt::format("{}: DirectSound error {:#010x}", what, static_cast<uint32_t>(hr)));
}

// The package's one device, opened once; null when the system has none (logged once).
IDirectSound* SoundDevice() {
  static std::once_flag once;
  static IDirectSound* device = nullptr;
  std::call_once(once, [] {
    HMODULE m = LoadLibraryW(L"dsound.dll");
    auto create =
        m == nullptr
            ? nullptr
            : reinterpret_cast<CreateFn>(reinterpret_cast<void*>(GetProcAddress(m, "DirectSoundCreate")));
    IDirectSound* d = nullptr;
    if (create == nullptr || FAILED(create(nullptr, &d, nullptr)) || d == nullptr) {
      dlog::Error(dlog::LogCode::NoDefaultAudioDevice);
      return;
    }
    // The normal level asks for no window of ours: the desktop's will do.
    if (FAILED(d->SetCooperativeLevel(GetDesktopWindow(), DSSCL_NORMAL))) {
      d->Release();
      dlog::Error(dlog::LogCode::NoDefaultAudioDevice);
      return;
    }
    device = d;
  });
  return device;
}

class DSBuffer : public SoundBuffer {
 public:
  explicit DSBuffer(IDirectSoundBuffer* b) : b_(b) { gLiveBuffers++; }
  ~DSBuffer() override { Release(); }

  base::Result<Regions> Lock(uint32_t offset, uint32_t count) override {
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    HRESULT hr = b_->Lock(offset, count, &p1, &n1, &p2, &n2, 0);
    if (FAILED(hr)) return DSError("Lock", hr);
    return Regions{{static_cast<uint8_t*>(p1), n1}, {static_cast<uint8_t*>(p2), n2}};
  }
  base::Result<void> Unlock(const Regions& r) override {
    HRESULT hr = b_->Unlock(r.first.data(), static_cast<DWORD>(r.first.size()), r.second.data(),
                            static_cast<DWORD>(r.second.size()));
    if (FAILED(hr)) return DSError("Unlock", hr);
    return base::Ok();
  }
  base::Result<void> PlayLooping() override {
    HRESULT hr = b_->Play(0, 0, DSBPLAY_LOOPING);
    if (FAILED(hr)) return DSError("Play", hr);
    return base::Ok();
  }
  base::Result<void> Stop() override {
    HRESULT hr = b_->Stop();
    if (FAILED(hr)) return DSError("Stop", hr);
    return base::Ok();
  }
  void Release() override {
    if (b_ == nullptr) return;
    b_->Release();
    b_ = nullptr;
    gLiveBuffers--;
  }

 private:
  IDirectSoundBuffer* b_;
};

}  // namespace

base::Result<std::shared_ptr<pcm::Writer>> NewWriter(pcm::Format format) {
  IDirectSound* device = SoundDevice();
  if (device == nullptr) return grevelerr::ToError(grevelerr::NotFound{"directSoundInterface"});
  const uint32_t length = DirectSoundBufferLength(format);
  auto wfx = WaveFormatBytes(format);
  WAVEFORMATEX wf{};
  static_assert(sizeof(WAVEFORMATEX) == 18);
  std::memcpy(&wf, wfx.data(), sizeof(wf));
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = kDirectSoundBufferFlags;
  desc.dwBufferBytes = length;
  desc.dwReserved = 0;
  desc.lpwfxFormat = &wf;
  desc.guid3DAlgorithm = GUID{};
  IDirectSoundBuffer* b = nullptr;
  HRESULT hr = device->CreateSoundBuffer(&desc, &b, nullptr);
  if (FAILED(hr) || b == nullptr) return DSError("CreateSoundBuffer", hr);
  return std::shared_ptr<pcm::Writer>(
      std::make_shared<directSoundWriter>(format, std::make_unique<DSBuffer>(b), length));
}

// The buffers alive right now (each writer has one until it is closed).
size_t DeviceVoices() { return gLiveBuffers.load(); }

uint64_t DeviceSamplesMixed() {
  return 0;  // the system mixes; nothing is counted here
}

}  // namespace grevel::audio
