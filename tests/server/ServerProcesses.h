#pragma once
// Programs started by a test or a benchmark: sonabox-server and HAProxy as
// their own processes, so that one can be killed as a machine that fails.
#include "support/UnusedPort.h"

#include <httplib.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace sonabox::test {

// A program started with its output in `log` and the environment given added;
// killed (if still running) and waited for when the object goes.
class TProcess {
public:
  TProcess(std::vector<std::string> arguments, const std::filesystem::path &log,
           const std::vector<std::pair<std::string, std::string>> &environment = {}) {
    pid_ = fork();
    if (pid_ == 0) {
      const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(out, 2);
      for (const auto &[name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char *> argv;
      for (std::string &argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
  }
  ~TProcess() { Kill(SIGTERM); }
  TProcess(const TProcess &) = delete;
  TProcess &operator=(const TProcess &) = delete;

  void Kill(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
    pid_ = 0;
  }

private:
  pid_t pid_ = 0;
};

// Whether GET /healthz on the port answers 200 within the time given.
inline bool Healthy(int port, std::chrono::seconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(1);
  do {
    const auto answer = client.Get("/healthz");
    if (answer && answer->status == 200) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// The three ports of one server, or of the balancer in front of two.
struct TPorts {
  int Feed = UnusedPort(), Web = UnusedPort(), Service = UnusedPort();
};

// The environment that deploy/haproxy.cfg takes its addresses from: the
// balancer on `front`, the two servers on `one` and `two`, all on 127.0.0.1.
inline std::vector<std::pair<std::string, std::string>>
BalancerEnvironment(const TPorts &front, const TPorts &one, const TPorts &two) {
  return {{"SONABOX_BIND", "127.0.0.1"},
          {"SONABOX_FEED_PORT", std::to_string(front.Feed)},
          {"SONABOX_WEB_PORT", std::to_string(front.Web)},
          {"SONABOX_SERVICE_PORT", std::to_string(front.Service)},
          {"SONABOX_ONE", "127.0.0.1"},
          {"SONABOX_ONE_FEED", std::to_string(one.Feed)},
          {"SONABOX_ONE_WEB", std::to_string(one.Web)},
          {"SONABOX_ONE_SERVICE", std::to_string(one.Service)},
          {"SONABOX_TWO", "127.0.0.1"},
          {"SONABOX_TWO_FEED", std::to_string(two.Feed)},
          {"SONABOX_TWO_WEB", std::to_string(two.Web)},
          {"SONABOX_TWO_SERVICE", std::to_string(two.Service)}};
}

} // namespace sonabox::test
