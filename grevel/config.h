// The engine's configuration: built once at start from defaults and the program's options,
// then read by the window and its loops.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "base/result.h"
#include "grevel/shell/driver/driver.h"

namespace grevel {

// Runs the window shell on the calling thread and calls the function it is given with the
// shell's screen.
using Driver = std::function<void(const shell::driver::MainFunc&)>;

struct Assets {
  std::string AudioPath = "assets/audio/";
  std::string ImagePath = "assets/images/";
};

struct Debug {
  std::string Filter;
  std::string Level = "ERROR";
};

struct Screen {
  int64_t X = 0;  // window position on the desktop
  int64_t Y = 0;
  int64_t Height = 480;  // logical screen size
  int64_t Width = 640;
  double Scale = 1.0;  // window pixels per logical pixel
};

struct BatchLoadOptions {
  bool BlankOutAudio = false;
  int64_t MaxImageFileSize = 0;
};

struct Config {
  grevel::Driver Driver = shell::driver::Main;
  grevel::Assets Assets;
  grevel::Debug Debug;
  grevel::Screen Screen;
  grevel::BatchLoadOptions BatchLoadOptions;
  int64_t FrameRate = 60;          // logic frames per second
  int64_t DrawFrameRate = 60;      // draw frames per second with the focus
  int64_t IdleDrawFrameRate = 60;  // and without it
  std::string Language = "English";
  std::string Title = "Grevel Window";
  bool BatchLoad = false;
  bool GestureSupport = false;       // nothing reads it
  bool LoadBuiltinCommands = false;  // nothing reads it
  bool TrackInputChanges = false;
  bool EnableDebugConsole = false;
  bool TopMost = false;
  bool Borderless = false;
  bool Fullscreen = false;
  bool SkipRNGSeed = false;  // nothing reads it: nothing draws from the C library's generator
  bool UnlimitedDrawFrameRate = false;
};

// An option: changes the configuration it is given and reports whether that went well.
using ConfigSetter = std::function<base::Result<void>(Config&)>;

// The defaults changed by each option in turn. The first option that fails stops the chain:
// the configuration is then as that option left it, returned with its error.
std::pair<Config, base::Result<void>> NewConfig(std::initializer_list<ConfigSetter> options = {});

}  // namespace grevel
