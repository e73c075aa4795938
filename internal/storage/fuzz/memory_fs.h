// Files in memory behind the storage seam, for fuzz harnesses: a harness puts its input where a
// loader looks and reads back what a writer made, without touching the disk. Installed for the
// object's lifetime.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "internal/storage/storage.h"

namespace corv::storage {

// The constructor saves the current `fsys` and puts this object in its place, so the seam's free
// functions land here; the destructor puts the saved pointer back. Nested instances must therefore
// end in reverse order of creation. Copying is deleted because a copy's destructor would restore
// the pointer a second time.
class MemoryFS final : public fileSystem {
 public:
  MemoryFS() : real_(fsys) { fsys = this; }
  ~MemoryFS() override { fsys = real_; }
  MemoryFS(const MemoryFS&) = delete;
  MemoryFS& operator=(const MemoryFS&) = delete;

  // Keys are whole path strings, compared byte for byte. There are no folder entries: a folder is
  // just a shared prefix.
  std::map<std::string, std::string> Files;

  base::Result<std::unique_ptr<Writer>> Create(const std::string& path) override {
    Files[path].clear();
    // The writer keeps a pointer to the mapped string. Map nodes do not move when other paths are
    // added, but this entry must not be erased while the writer is in use.
    return std::unique_ptr<Writer>(std::make_unique<memWriter>(&Files[path]));
  }
  base::Result<std::unique_ptr<Writer>> CreateExclusive(const std::string& path) override {
    if (Files.contains(path)) return base::Error("open " + path + ": file exists", ErrExist());
    return Create(path);
  }
  base::Result<std::unique_ptr<Reader>> Open(const std::string& path) override {
    auto it = Files.find(path);
    if (it == Files.end()) return missing(path);
    // The reader takes its own copy, so later changes to the entry do not affect a read in
    // progress.
    return std::unique_ptr<Reader>(std::make_unique<memReader>(it->second));
  }
  base::Result<std::vector<std::string>> ReadDir(const std::string& path) override {
    std::vector<std::string> names;
    const std::string prefix = path + "/";
    for (const auto& [p, _] : Files) {
      // For "saves", the prefix "saves/" accepts "saves/a.json" and skips "saves/old/b.json",
      // which has a further slash. Map order already gives the names in ascending order.
      if (p.rfind(prefix, 0) == 0 && p.find('/', prefix.size()) == std::string::npos) {
        names.push_back(p.substr(prefix.size()));
      }
    }
    return names;
  }
  base::Result<std::string> ReadFile(const std::string& path) override {
    auto it = Files.find(path);
    if (it == Files.end()) return missing(path);
    return it->second;
  }
  base::Result<void> WriteFile(const std::string& path, std::string_view data, mode_t) override {
    Files[path] = std::string(data);
    return base::Ok();
  }
  base::Result<void> Chmod(const std::string& path, mode_t) override {
    if (!Files.contains(path)) return missing(path);
    return base::Ok();
  }
  // The size of a file and its last n bytes, for readers that check a file before reading it.
  base::Result<uint64_t> Size(const std::string& path) override {
    auto it = Files.find(path);
    if (it == Files.end()) return missing(path);
    return static_cast<uint64_t>(it->second.size());
  }
  base::Result<std::string> ReadEnd(const std::string& path, size_t n) override {
    auto it = Files.find(path);
    if (it == Files.end()) return missing(path);
    const std::string& d = it->second;
    // The `min` keeps the start from going below zero: with 6 bytes, n = 1 starts at 5 and n = 100
    // starts at 0.
    return d.substr(d.size() - std::min(n, d.size()));
  }
  base::Result<void> Remove(const std::string& path) override {
    if (Files.erase(path) == 0) return missing(path);
    return base::Ok();
  }

 private:
  static base::Error missing(const std::string& path) {
    return base::Error("open " + path + ": no such file or directory", ErrNotExist());
  }

  class memWriter final : public Writer {
   public:
    explicit memWriter(std::string* to) : to_(to) {}
    base::Result<void> Write(std::string_view data) override {
      // Bytes show up in `Files` at once, so Close has nothing to flush.
      to_->append(data);
      return base::Ok();
    }
    base::Result<void> Close() override { return base::Ok(); }

   private:
    std::string* to_;
  };

  class memReader final : public Reader {
   public:
    explicit memReader(std::string data) : data_(std::move(data)) {}
    base::Result<size_t> Read(char* buf, size_t n) override {
      // Ten bytes read with n = 4 come back as 4, 4, 2 and then 0, the end-of-file signal.
      const size_t k = std::min(n, data_.size() - pos_);
      std::memcpy(buf, data_.data() + pos_, k);
      pos_ += k;
      return k;
    }
    base::Result<void> Close() override { return base::Ok(); }

   private:
    std::string data_;
    size_t pos_ = 0;
  };

  fileSystem* real_;
};

}  // namespace corv::storage
