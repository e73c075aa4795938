// The program's start: the two log files, the game's draw stack, the embedded assets, the
// settings, the sound, the eleven scenes, and then the engine's window on the main thread.
#pragma once

#include <string>

#include "grevel/config.h"

namespace corv::startup {

// The program's folder: the settings file's folder (~/.corvalinth), or the working folder when
// the home folder is unknown.
std::string programFolder();

// Opens the logs in the program folder. Standard output and standard error (and the timed
// logger) go to "corvalinth.log", emptied at every start; crash reports go to "crash.log",
// appended, as well as to the standard error the process started with. Then writes the banner
// line. Without a program folder nothing is opened and no banner is written.
void startLog();

// "YYYY/MM/DD HH:MM:SS " in local time, then text and a line break, on standard error.
void Logf(const std::string& text);

// "Corvalinth v0.2.8, linux/amd64".
std::string banner();

// What the program hands the engine: the 1920 × 1080 logical screen, the title, batch loading
// of the images, the asset folders and full screen from the settings.
grevel::ConfigSetter configure();

// The whole start, run by main; returns the process's exit status.
int Main();

}  // namespace corv::startup
