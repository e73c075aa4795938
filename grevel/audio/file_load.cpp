/*
 * Decodes sound files through the loader registered for their extension and puts the whole sound
 * in the audio cache. Both folder loads go through LoadFolder, which lists the folder, starts one
 * task per file and waits for them all; they differ only in the function each task runs.
 * BatchLoad's tasks call Cache::Load on the shared cache, while BlankBatchLoad's store silence
 * without opening the files.
 */
#include "grevel/audio/file_load.h"

#include <fmt/format.h>

#include "grevel/audio/file_cache.h"
#include "grevel/audio/format/register.h"
#include "grevel/audio/format/wav/wav.h"
#include "grevel/dlog/dlog.h"
#include "grevel/fileutil/open.h"
#include "grevel/grevelerr/errors.h"
#include "grevel/task/group.h"

namespace grevel::audio {
namespace {

// The cache decodes WAV files from the first load on.
[[maybe_unused]] const bool wavLoader = format::wav::Registered();

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// The loader package a player most likely forgot, for formats the engine knows of.
const char* LoaderPackage(const std::string& ext) {
  if (ext == ".mp3") return "grevel/audio/format/mp3";
  if (ext == ".flac") return "grevel/audio/format/flac";
  if (ext == ".wav") return "grevel/audio/format/wav";
  return nullptr;
}

// The folder and a name in it, as the system writes paths; "." and "" add nothing.
std::string Join(std::string folder, const std::string& name) {
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == kPathSeparator)) folder.pop_back();
  if (folder.empty() || folder == ".") return name;
  return folder + kPathSeparator + name;
}

base::Result<void> blankLoad(const std::string& name) {
  dlog::Verb(fmt::format("blank loading file {}", name));
  pcm::Format silence{44000, 2, 16};
  // Two channels of 16 bits take 2 * 2 = 4 zero bytes, one frame. The name carries no folder, so
  // Get finds this sound by its bare name only.
  SharedCache().setLoaded(name, BytesReader(silence, std::vector<uint8_t>(4, 0), 0));
  return base::Ok();
}

template <typename LoadFn>
base::Result<void> LoadFolder(const std::string& folder, LoadFn load) {
  auto entries = fileutil::ReadDir(folder);
  if (!entries.ok()) return entries.error();
  task::Group group;
  for (const auto& e : *entries) {
    if (e.IsDir) continue;
    // The name is copied because e ends with its loop step; folder and load can be borrowed, since
    // Wait keeps this call alive until the tasks are done.
    group.Go([name = e.Name, &folder, &load] { return load(folder, name); });
  }
  return group.Wait();
}

}  // namespace

base::Result<std::unique_ptr<pcm::Reader>> Cache::Load(const std::string& file) {
  dlog::Verb("Loading", file);
  auto opened = fileutil::Open(file);
  if (!opened.ok()) return opened.error();
  // Shared, because the reader a loader returns may go on reading the stream after this function
  // has ended.
  std::shared_ptr<std::istream> stream(std::move(*opened));

  const std::string ext = Extension(file);
  bool found = false;
  format::Loader loader = format::LoaderForExtension(ext, found);
  // Calling an empty std::function throws, so an extension bound to an empty loader counts as
  // unsupported.
  if (found && loader) {
    auto reader = loader(stream);
    if (!reader.ok()) return reader.error();
    setLoaded(file, ReadAll(**reader));
    return reader;
  }
  // An extension LoaderPackage does not list, such as .ogg, gets the same error without the log
  // line.
  if (const char* pkg = LoaderPackage(ext)) {
    dlog::Error(fmt::format("unable to parse audio format {}, did you mean to import {}?", ext, pkg));
  }
  return grevelerr::ToError(grevelerr::UnsupportedFormat{ext});
}

base::Result<void> BatchLoad(const std::string& folder) {
  return LoadFolder(folder, [](const std::string& dir, const std::string& name) -> base::Result<void> {
    auto r = SharedCache().Load(Join(dir, name));
    if (!r.ok()) return r.error();
    return base::Ok();
  });
}

base::Result<void> BlankBatchLoad(const std::string& folder) {
  return LoadFolder(folder, [](const std::string&, const std::string& name) { return blankLoad(name); });
}

}  // namespace grevel::audio
