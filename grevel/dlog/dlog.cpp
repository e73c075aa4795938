#include "grevel/dlog/dlog.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "base/lasting.h"
#include "grevel/grevelerr/errors.h"

namespace grevel::dlog {

std::string_view String(Level level) {
  switch (level) {
    case Level::None:
      return "NONE";
    case Level::Error:
      return "ERROR";
    case Level::Info:
      return "INFO";
    case Level::Verbose:
      return "VERBOSE";
  }
  return "";
}

std::string String(LogCode code) {
  using grevelerr::Language;
  using Texts = std::map<Language, std::map<LogCode, std::string>>;
  static const Texts& texts = base::Lasting<Texts>(Texts{
      {grevelerr::English,
       {
           {LogCode::WindowClosed, "Window closed"},
           {LogCode::SceneStart, "Scene start:"},
           {LogCode::LoopingScene, "Looping scene"},
           {LogCode::SceneEnd, "Scene end:"},
           {LogCode::UnknownScene, "Unknown scene:"},
           {LogCode::NoDefaultAudioDevice, "No default audio device available"},
       }},
      {grevelerr::German, {}},
      {grevelerr::Japanese, {}},
  });
  for (Language lang : {grevelerr::CurrentLanguage(), grevelerr::English}) {
    auto table = texts.find(lang);
    if (table == texts.end()) continue;
    auto text = table->second.find(code);
    if (text != table->second.end() && !text->second.empty()) return text->second;
  }
  return "";
}

void Value::AppendTo(std::string& out) const {
  switch (kind_) {
    case kText:
      out.append(text_);
      break;
    case kBool:
      out.append(int_ ? "true" : "false");
      break;
    case kInt:
      fmt::format_to(std::back_inserter(out), "{}", int_);
      break;
    case kUint:
      fmt::format_to(std::back_inserter(out), "{}", uint_);
      break;
    case kDouble:
      fmt::format_to(std::back_inserter(out), "{}", double_);
      break;
    case kError:
      out.append(error_->Message());
      break;
    case kCode:
      out.append(String(static_cast<LogCode>(int_)));
      break;
  }
}

FdWriter::~FdWriter() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

void FdWriter::Write(std::string_view line) {
  // A failed write loses the line; logging goes on.
  while (!line.empty()) {
    ssize_t n = ::write(fd_, line.data(), line.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    line.remove_prefix(static_cast<size_t>(n));
  }
}

namespace {

// The file name of a source path: the text between its last separator and its last dot.
std::string_view FileName(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

class logger final : public Logger {
 public:
  explicit logger(std::shared_ptr<Writer> writer) : writer_(std::move(writer)) {}

  bool Admits(Level level) const override {
    return static_cast<int64_t>(level) <= debugLevel_.load(std::memory_order_relaxed);
  }

  void Write(Level level, std::span<const Value> values, const std::source_location& where) override {
    std::string_view file = FileName(where.file_name());
    // Each thread keeps one buffer, so steady logging allocates nothing per line and
    // lines from different tasks never share a buffer.
    thread_local std::string buf;
    buf.clear();
    if (std::shared_ptr<const Predicate> filter = load(debugFilter_)) {
      buf.append(file);
      for (const Value& v : values) {
        buf += ' ';
        v.AppendTo(buf);
      }
      bool pass = (*filter)(buf);
      buf.clear();
      if (!pass) return;
    }
    buf += '[';
    buf.append(file);
    fmt::format_to(std::back_inserter(buf), ":{}]  ", where.line());
    buf.append(String(level));
    buf += ':';
    for (const Value& v : values) {
      buf += ' ';
      v.AppendTo(buf);
    }
    buf += '\n';
    if (std::shared_ptr<Writer> w = load(writer_)) w->Write(buf);
    if (buf.capacity() > (64 << 10)) std::string().swap(buf);  // do not keep a huge line's buffer
  }

  void SetFilter(Predicate filter) override {
    auto next = filter ? std::make_shared<const Predicate>(std::move(filter)) : nullptr;
    std::lock_guard lock(mu_);
    debugFilter_.swap(next);
  }

  base::Result<void> SetLogLevel(Level level) override {
    if (static_cast<uint64_t>(level) > static_cast<uint64_t>(Level::Verbose)) {
      return grevelerr::ToError(grevelerr::InvalidInput{"level"});
    }
    debugLevel_.store(static_cast<int64_t>(level), std::memory_order_relaxed);
    return base::Ok();
  }

  void SetOutput(std::shared_ptr<Writer> writer) override {
    std::lock_guard lock(mu_);
    writer_.swap(writer);
  }

 private:
  std::atomic<int64_t> debugLevel_{static_cast<int64_t>(Level::Error)};
  // The filter and the writer are swapped under mu_ and copied out under it, so a line being
  // written keeps the old one alive while another thread installs a new one. (A plain mutex
  // rather than an atomic shared_ptr: the sanitizers see through it.)
  template <typename T>
  std::shared_ptr<T> load(const std::shared_ptr<T>& p) const {
    std::lock_guard lock(mu_);
    return p;
  }

  mutable std::mutex mu_;
  std::shared_ptr<const Predicate> debugFilter_;
  std::shared_ptr<Writer> writer_;
};

}  // namespace

std::unique_ptr<Logger> NewLogger() {
  int fd = ::dup(STDOUT_FILENO);
  // Without a standard output to copy, lines go to descriptor 1 whatever it becomes.
  auto writer =
      fd >= 0 ? std::make_shared<FdWriter>(fd, true) : std::make_shared<FdWriter>(STDOUT_FILENO, false);
  return std::make_unique<logger>(std::move(writer));
}

namespace {
// Made during static initialisation, so before main and before the game points its
// standard output at its log file. Never destroyed: tasks may log while the process exits.
Logger* const sharedLogger = NewLogger().release();
}  // namespace

Logger& SharedLogger() {
  // Reached before this file's initialisation has run (from another file's static
  // initialiser) the logger is made on first use instead.
  static Logger* const logger = sharedLogger != nullptr ? sharedLogger : NewLogger().release();
  return *logger;
}

base::Result<void> ErrorCheck(base::Result<void> err, std::source_location where) {
  if (!err.ok() && SharedLogger().Admits(Level::Error)) {
    const Value v(err.error());
    SharedLogger().Write(Level::Error, std::span<const Value>(&v, 1), where);
  }
  return err;
}

base::Result<Level> ParseDebugLevel(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "INFO") return Level::Info;
  if (upper == "NONE") return Level::None;
  if (upper == "ERROR") return Level::Error;
  if (upper == "VERBOSE") return Level::Verbose;
  return grevelerr::ToError(grevelerr::InvalidInput{"level"});
}

}  // namespace grevel::dlog
