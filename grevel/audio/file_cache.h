// The audio cache: every sound decoded once into memory and handed out as fresh readers.
//
// A loaded file is kept under two names, the path it was loaded by and its base name (after the
// last "/" or "\"), so "assets/audio/sfx/sfx_click.wav" is found as "sfx_click.wav" too. A later
// load under the same name replaces the earlier sound. Stored sounds are never changed: Get
// hands out a reader of its own over the stored bytes, so any number of playbacks of one sound
// run at once, each from its own start. Entries are never removed.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "base/result.h"
#include "grevel/audio/pcm/interface.h"
#include "grevel/audio/reader.h"
#include "grevel/task/rwlock.h"

namespace grevel::audio {

class Cache {
 public:
  Cache() = default;
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

  // Opens file through the engine's file access, decodes it with the loader for its extension
  // and stores the whole sound under both names. Answers the loader's reader, already read to
  // its end (play sounds through Get). A file that cannot be opened or decoded is not stored;
  // an extension without a loader gives UnsupportedFormat.
  base::Result<std::unique_ptr<pcm::Reader>> Load(const std::string& file);
  // A fresh reader at the start of the sound stored under file exactly as given; NotFound
  // naming file when there is none.
  base::Result<std::unique_ptr<pcm::Reader>> Get(const std::string& file) const;

  // Stores a sound under file and its base name.
  void setLoaded(const std::string& file, BytesReader sound);

 private:
  mutable task::RWLock lock_;
  std::unordered_map<std::string, std::shared_ptr<const BytesReader>> data_;
};

std::unique_ptr<Cache> NewCache();

// The cache the package-level calls and batch loading use, kept for the whole run.
Cache& SharedCache();
base::Result<std::unique_ptr<pcm::Reader>> Load(const std::string& file);
base::Result<std::unique_ptr<pcm::Reader>> Get(const std::string& file);

// The last element of a path (after the last "/" or "\").
std::string BaseName(const std::string& path);
// The lower-cased extension of a path's last element, from its last "." on; empty without one.
std::string Extension(const std::string& path);

}  // namespace grevel::audio
