// A throwaway PostgreSQL server for the ladder's tests: initdb into a temporary folder, listening only
// on a Unix socket in that folder, as an unprivileged user (nobody, when the tests run as root). Without
// Debian's postgresql package the tests that need it skip, saying why.
#pragma once

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace corv::matchserver {

class pgServer {
 public:
  pgServer() {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
      if (fs::exists(entry.path() / "bin" / "initdb") && fs::exists(entry.path() / "bin" / "pg_ctl")) {
        bin_ = (entry.path() / "bin").string();
      }
    }
    if (bin_.empty()) {
      why_ = "PostgreSQL's initdb and pg_ctl were not found (Debian's postgresql package)";
      return;
    }
    char tmpl[] = "/tmp/corv-pg-XXXXXX";
    if (!mkdtemp(tmpl)) {
      why_ = "no temporary folder";
      return;
    }
    dir_ = tmpl;
    if (geteuid() == 0) {
      // PostgreSQL refuses to run as root: the server runs as nobody in a folder it owns.
      const passwd* pw = getpwnam("nobody");
      if (!pw || chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
        why_ = "running as root, and the user nobody cannot own the temporary folder";
        return;
      }
      as_ = "setpriv --reuid=" + std::to_string(pw->pw_uid) + " --regid=" + std::to_string(pw->pw_gid) +
            " --clear-groups ";
    }
    if (!run(bin_ + "/initdb -D " + dir_ + "/data -U ladder --auth=trust -E UTF8 --no-sync >" + dir_ +
             "/initdb.log 2>&1")) {
      why_ = "initdb failed: " + slurp(dir_ + "/initdb.log");
      return;
    }
    if (!Start()) return;
    ok_ = true;
  }

  ~pgServer() {
    if (!dir_.empty()) {
      Stop();
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }

  bool Start() {
    if (!run(bin_ + "/pg_ctl -D " + dir_ + "/data -l " + dir_ + "/server.log -w -t 60 -o \"-k " + dir_ +
             " -c listen_addresses= -p 5432 -F\" start >/dev/null 2>&1")) {
      why_ = "the server did not start: " + slurp(dir_ + "/server.log");
      return false;
    }
    return true;
  }
  // "fast" ends sessions and checkpoints; "immediate" stops as a crash would.
  bool Stop(const char* mode = "fast") {
    return run(bin_ + "/pg_ctl -D " + dir_ + "/data -m " + mode + " -w stop >/dev/null 2>&1");
  }

  bool Ok() const { return ok_; }
  const std::string& Why() const { return why_; }
  std::string URL() const { return "postgresql://ladder@/postgres?host=" + dir_ + "&port=5432"; }

 private:
  bool run(const std::string& cmd) const { return std::system((as_ + cmd).c_str()) == 0; }
  static std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  std::string bin_, dir_, as_, why_;
  bool ok_ = false;
};

}  // namespace corv::matchserver
