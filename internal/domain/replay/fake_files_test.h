// Test helpers: files served from memory through the storage seam, so tests can feed readers
// huge or damaged content without touching the disk.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "internal/storage/storage.h"

namespace corv::replay {

// A reader over bytes made on the fly: `head`, `size` bytes of `fill`, then `tail`.
class FakeReader final : public storage::Reader {
 public:
  FakeReader(std::string head, size_t size, char fill, std::string tail)
      : head_(std::move(head)), left_(size), fill_(fill), tail_(std::move(tail)) {}
  base::Result<size_t> Read(char* buf, size_t n) override {
    if (headPos_ < head_.size()) {
      const size_t k = std::min(n, head_.size() - headPos_);
      std::memcpy(buf, head_.data() + headPos_, k);
      headPos_ += k;
      return k;
    }
    if (left_ > 0) {
      const size_t k = std::min(n, left_);
      std::memset(buf, fill_, k);
      left_ -= k;
      return k;
    }
    const size_t k = std::min(n, tail_.size() - tailPos_);
    std::memcpy(buf, tail_.data() + tailPos_, k);
    tailPos_ += k;
    return k;
  }
  base::Result<void> Close() override { return base::Ok(); }

 private:
  std::string head_;
  size_t headPos_ = 0;
  size_t left_;
  char fill_;
  std::string tail_;
  size_t tailPos_ = 0;
};

// The file system with one path served by a FakeReader.
class FakeFS final : public storage::fileSystem {
 public:
  FakeFS(std::string path, std::function<std::unique_ptr<storage::Reader>()> make)
      : path_(std::move(path)), make_(std::move(make)), real_(storage::fsys) {
    storage::fsys = this;
  }
  ~FakeFS() override { storage::fsys = real_; }
  base::Result<std::unique_ptr<storage::Writer>> Create(const std::string& p) override {
    if (p == path_ && makeWriter) return makeWriter();
    return real_->Create(p);
  }
  base::Result<std::unique_ptr<storage::Reader>> Open(const std::string& p) override {
    if (p == path_) return make_();
    return real_->Open(p);
  }
  base::Result<std::vector<std::string>> ReadDir(const std::string& p) override { return real_->ReadDir(p); }
  base::Result<std::string> ReadFile(const std::string& p) override { return real_->ReadFile(p); }
  base::Result<void> WriteFile(const std::string& p, std::string_view d, mode_t m) override {
    return real_->WriteFile(p, d, m);
  }
  base::Result<void> Chmod(const std::string& p, mode_t m) override { return real_->Chmod(p, m); }
  base::Result<uint64_t> Size(const std::string& p) override {
    if (p == path_) return size;
    return real_->Size(p);
  }
  base::Result<std::string> ReadEnd(const std::string& p, size_t n) override { return real_->ReadEnd(p, n); }
  base::Result<void> Remove(const std::string& p) override { return real_->Remove(p); }

  // The size the served path reports.
  uint64_t size = 0;
  // When set, Create of the served path hands out what this makes.
  std::function<std::unique_ptr<storage::Writer>()> makeWriter;

 private:
  std::string path_;
  std::function<std::unique_ptr<storage::Reader>()> make_;
  storage::fileSystem* real_;
};

// A writer that takes `room` bytes and then fails every write; it records what it took.
class FakeWriter final : public storage::Writer {
 public:
  FakeWriter(size_t room, std::string* got) : room_(room), got_(got) {}
  base::Result<void> Write(std::string_view data) override {
    ++writes;
    if (data.size() > room_) return base::Error("disk full");
    room_ -= data.size();
    got_->append(data);
    return base::Ok();
  }
  base::Result<void> Close() override { return base::Ok(); }
  int writes = 0;

 private:
  size_t room_;
  std::string* got_;
};

}  // namespace corv::replay
