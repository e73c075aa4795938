// The player key: the random identity the online screens send to the match server beside the
// player's name. It is a credential: nothing here logs it, and it reaches the disk only in
// the owner-only settings file.
#include <fcntl.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/random.h>
#endif

#include <cerrno>
#include <system_error>

#include "internal/settings/settings.h"

namespace corv::settings {

namespace {

constexpr size_t kKeyBytes = 32;

base::Error RandomError(int err) {
  return base::Errorf("read random bytes: {}", std::error_code(err, std::generic_category()).message());
}

// Fills `buf` from the operating system's secure random source.
base::Result<void> SecureRandom(unsigned char* buf, size_t n) {
  size_t got = 0;
#if defined(__linux__)
  while (got < n) {
    const ssize_t r = ::getrandom(buf + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSYS) break;  // an old kernel: fall back to the device
      return RandomError(errno);
    }
    got += static_cast<size_t>(r);
  }
  if (got == n) return base::Ok();
#endif
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return RandomError(errno);
  while (got < n) {
    const ssize_t r = ::read(fd, buf + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      const int err = r < 0 ? errno : EIO;
      ::close(fd);
      return RandomError(err);
    }
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  return base::Ok();
}

}  // namespace

std::string Base64URL(std::string_view data) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((data.size() * 4 + 2) / 3);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << 16 |
                       static_cast<uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8 |
                       static_cast<unsigned char>(data[i + 2]);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  const size_t rest = data.size() - i;
  if (rest > 0) {
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << 16;
    if (rest == 2) v |= static_cast<uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    if (rest == 2) out.push_back(kAlphabet[(v >> 6) & 63]);
  }
  return out;
}

base::Result<std::string> NewKey() {
  unsigned char buf[kKeyBytes];
  if (auto r = SecureRandom(buf, sizeof buf); !r) return r.error();
  return Base64URL(std::string_view(reinterpret_cast<const char*>(buf), sizeof buf));
}

}  // namespace corv::settings
