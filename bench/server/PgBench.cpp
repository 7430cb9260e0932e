// The server on its two stores, over the same synthetic catalogue of 100,000
// videos: feed queries/s and p99, and shares/s, for one server on SQLite (the
// floor), one server on PostgreSQL, and two servers on one PostgreSQL
// database behind HAProxy with deploy/haproxy.cfg, all measured in the same
// run, a few rounds in turn so that each meets the same load of the machine.
// Then the failover gap: one of the two servers is killed (SIGKILL) while
// clients ask through the balancer; the longest that a client waited for an
// answer, beside the longest before the kill and HAProxy's check interval,
// and every request that failed, with whether a retry served it.
//
// Each server is the real program in its own process. The catalogue is
// written here, not scanned from files: the servers are given a library
// folder that does not exist, so that their scans fail and keep it.
#include "Database.h"
#include "PostgresCluster.h"
#include "ServerProcesses.h"
#include "ShareRequests.h"
#include "SyntheticCatalogue.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace sonabox::server;
using namespace sonabox::server::bench;
using namespace sonabox::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 3;
constexpr int kFeedClients = 8;
constexpr auto kFeedTime = std::chrono::seconds(4);
constexpr int kShareClients = 4;
constexpr auto kShareTime = std::chrono::seconds(3);

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double one = 0, five = 0, fifteen = 0;
  in >> one >> five >> fifteen;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f, %.2f, %.2f", one, five, fifteen);
  return text;
}

// How the balancer checks its servers: the words after "default-server" in
// the configuration ("check inter 1s fall 2 rise 2").
std::string CheckSettings(const fs::path &configuration) {
  std::ifstream in(configuration);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first != "default-server") continue;
    std::string rest;
    std::getline(words, rest);
    return rest.substr(rest.find_first_not_of(' '));
  }
  return "(no default-server line)";
}

struct TRun {
  double PerSecond = 0;
  double P99Milliseconds = 0;
  int Failed = 0;
};

// `clients` threads, each on a keep-alive connection of its own, ask for
// `time`; `ask(client, thread, i)` makes request i of a thread and says
// whether it was answered as it should be.
template <typename Ask> TRun Drive(int port, int clients, Clock::duration time, Ask ask) {
  std::vector<std::vector<double>> latencies(clients);
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  const auto start = Clock::now(), end = start + time;
  for (int t = 0; t < clients; ++t)
    threads.emplace_back([&, t] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      client.set_read_timeout(10, 0);
      for (int i = 0; Clock::now() < end; ++i) {
        const auto before = Clock::now();
        if (!ask(client, t, i)) ++failed;
        latencies[t].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - before).count());
      }
    });
  for (std::thread &thread : threads) thread.join();
  const double seconds = SecondsSince(start);
  std::vector<double> all;
  for (const auto &list : latencies) all.insert(all.end(), list.begin(), list.end());
  std::sort(all.begin(), all.end());
  return {all.size() / seconds, all.empty() ? 0 : all[all.size() * 99 / 100], failed.load()};
}

bool AskFeed(httplib::Client &client, const std::string &target) {
  const auto answer = client.Get(target.c_str());
  return answer && answer->status == 200 && answer->body.find("totalResults") != std::string::npos;
}

bool AskShare(httplib::Client &client, const std::string &title) {
  TShareInput share;
  share.Title = title;
  share.Payload = "<entry><media:title type='plain'>" + title + "</media:title></entry>";
  const auto answer = client.Post("/interface/share.php?1", Multipart(ShareFields(share)));
  return answer && answer->status == 200 && !answer->body.empty();
}

// The median of a few figures, and their range.
std::string Spread(std::vector<double> values, const char *format) {
  std::sort(values.begin(), values.end());
  char one[32], low[32], high[32], text[112];
  std::snprintf(one, sizeof one, format, values[values.size() / 2]);
  std::snprintf(low, sizeof low, format, values.front());
  std::snprintf(high, sizeof high, format, values.back());
  std::snprintf(text, sizeof text, "%s (%s-%s)", one, low, high);
  return text;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct TSetUp {
  TSetUp(const char *what, int feedPort, int servicePort)
      : What(what), FeedPort(feedPort), ServicePort(servicePort) {}
  const char *What;
  int FeedPort;
  int ServicePort;
  std::vector<double> FeedRate, FeedP99, ShareRate, ShareP99;
  int Failed = 0;
};

// Clients ask through the balancer, each trying a request up to five times
// until it is answered; the first server is killed two seconds in.
void MeasureFailover(const TPorts &front, TProcess &victim, const fs::path &configuration) {
  constexpr int kTries = 5;
  struct TClient {
    bool Shares;
    std::vector<std::pair<Clock::time_point, double>> Gaps; // answered at, ms since the last
  };
  std::vector<TClient> clients{{false, {}}, {false, {}}, {true, {}}, {true, {}}};
  const std::vector<std::string> targets = FeedTargets();
  std::atomic<int> failedTries{0}, unserved{0}, served{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (std::size_t c = 0; c < clients.size(); ++c)
    threads.emplace_back([&, c] {
      TClient &me = clients[c];
      httplib::Client client("127.0.0.1", me.Shares ? front.Service : front.Feed);
      client.set_keep_alive(true);
      client.set_read_timeout(10, 0);
      auto last = Clock::now();
      for (int i = 0; !stop; ++i) {
        bool answered = false;
        for (int attempt = 0; attempt < kTries && !answered; ++attempt) {
          answered = me.Shares ? AskShare(client,
                                          "Failover " + std::to_string(c) + "-" + std::to_string(i))
                               : AskFeed(client, targets[(i * 4 + c) % targets.size()]);
          if (!answered) {
            ++failedTries;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
        }
        const auto now = Clock::now();
        if (answered) {
          me.Gaps.emplace_back(now, std::chrono::duration<double, std::milli>(now - last).count());
          last = now;
          ++served;
        } else {
          ++unserved;
        }
      }
    });
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const int servedBefore = served;
  const auto killed = Clock::now();
  victim.Kill(SIGKILL);
  std::this_thread::sleep_for(std::chrono::seconds(5));
  stop = true;
  for (std::thread &thread : threads) thread.join();

  double before = 0, after = 0;
  for (const TClient &client : clients)
    for (const auto &[at, ms] : client.Gaps)
      (at < killed ? before : after) = std::max(at < killed ? before : after, ms);
  std::printf("failover: one of the two servers killed (SIGKILL) 2 s into 2 feed and 2 share "
              "clients asking through HAProxy, 5 s more after it:\n");
  std::printf("  longest a client waited for an answer: %.0f ms after the kill; floor, the "
              "longest before it: %.0f ms; HAProxy checks: %s\n",
              after, before, CheckSettings(configuration).c_str());
  std::printf("  %d requests answered before the kill, %d after; %d tries failed, %d requests "
              "not answered within %d tries (target: 0)\n",
              servedBefore, served - servedBefore, failedTries.load(), unserved.load(), kTries);
}

} // namespace

int main() {
  // Each figure as soon as it is known, also into a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  std::printf("load average at the start: %s\n", LoadAverage().c_str());
  char pattern[] = "/tmp/sonabox-pg-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path root = pattern;
  const fs::path configuration = fs::path(SONABOX_DEPLOY_FOLDER) / "haproxy.cfg";
  fs::create_directories(root / "sqlite");

  try {
    const std::string address = TPostgresCluster::Shared().NewDatabase();
    std::printf("PostgreSQL: a private cluster with fsync and synchronous_commit off; SQLite: WAL "
                "with synchronous=NORMAL (neither waits for the disk at a commit)\n");
    for (const std::string &store : {std::string(), address}) {
      const auto start = Clock::now();
      const auto database = OpenDatabase(store, root / "sqlite");
      TCatalogue catalogue(*database);
      FillCatalogue(catalogue);
      std::printf("catalogue of %d videos written into %s in %.1f s\n", kCatalogueVideos,
                  store.empty() ? "SQLite" : "PostgreSQL", SecondsSince(start));
    }

    const TPorts alone, one, two, front;
    auto server = [&](const char *name, const TPorts &ports, const std::string &database) {
      std::vector<std::string> arguments{SONABOX_SERVER_PROGRAM,
                                         "--library",
                                         (root / "no-library").string(),
                                         "--data",
                                         (root / name).string(),
                                         "--thumbnails",
                                         (root / "thumbnails").string(),
                                         "--feed-port",
                                         std::to_string(ports.Feed),
                                         "--web-port",
                                         std::to_string(ports.Web),
                                         "--service-port",
                                         std::to_string(ports.Service),
                                         "--shares-per-hour",
                                         "100000000",
                                         "--max-shares",
                                         "100000000"};
      if (!database.empty()) arguments.insert(arguments.end(), {"--database", database});
      // No options file of the user's.
      return std::make_unique<TProcess>(
          arguments, root / (std::string(name) + ".log"),
          std::vector<std::pair<std::string, std::string>>{{"XDG_CONFIG_HOME", root.string()}});
    };
    const auto onSqlite = server("sqlite", alone, "");
    auto first = server("one", one, address);
    const auto second = server("two", two, address);
    for (const TPorts *ports : {&alone, &one, &two})
      if (!Healthy(ports->Feed, std::chrono::seconds(60)))
        throw std::runtime_error("a server did not start; see the logs in " + root.string());
    TProcess balancer({"haproxy", "-db", "-f", configuration.string()}, root / "haproxy.log",
                      BalancerEnvironment(front, one, two));
    if (!Healthy(front.Feed, std::chrono::seconds(20)) ||
        !Healthy(front.Service, std::chrono::seconds(20)))
      throw std::runtime_error("HAProxy did not start; see " + (root / "haproxy.log").string());

    // Each server asked for every address once, one at a time: the cost of a
    // search whose ranking is not kept yet, and the ranking kept for the rounds.
    const std::vector<std::string> targets = FeedTargets();
    for (const auto &[what, port] : std::vector<std::pair<const char *, int>>{
             {"SQLite", alone.Feed}, {"PostgreSQL", one.Feed}, {nullptr, two.Feed}}) {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(60, 0);
      std::vector<double> times;
      const auto start = Clock::now();
      for (const std::string &target : targets) {
        const auto before = Clock::now();
        if (!AskFeed(client, target)) throw std::runtime_error("the feed did not answer " + target);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
      }
      if (what)
        std::printf("first asking of %zu addresses, one client, %s: %.0f queries/s, median %.2f "
                    "ms, slowest %.1f ms\n",
                    targets.size(), what, targets.size() / SecondsSince(start), Median(times),
                    *std::max_element(times.begin(), times.end()));
    }

    std::vector<TSetUp> setUps{{"one server, SQLite (floor)", alone.Feed, alone.Service},
                               {"one server, PostgreSQL", one.Feed, one.Service},
                               {"two servers, PostgreSQL, HAProxy", front.Feed, front.Service}};
    for (int round = 0; round < kRounds; ++round)
      for (TSetUp &setUp : setUps) {
        const TRun feed =
            Drive(setUp.FeedPort, kFeedClients, kFeedTime,
                  [&](httplib::Client &client, int thread, int i) {
                    return AskFeed(client, targets[(i * kFeedClients + thread) % targets.size()]);
                  });
        const TRun shares = Drive(
            setUp.ServicePort, kShareClients, kShareTime,
            [&](httplib::Client &client, int thread, int i) {
              return AskShare(client, std::string(setUp.What) + " " + std::to_string(round) + "-" +
                                          std::to_string(thread) + "-" + std::to_string(i));
            });
        setUp.FeedRate.push_back(feed.PerSecond);
        setUp.FeedP99.push_back(feed.P99Milliseconds);
        setUp.ShareRate.push_back(shares.PerSecond);
        setUp.ShareP99.push_back(shares.P99Milliseconds);
        setUp.Failed += feed.Failed + shares.Failed;
      }
    std::printf("repeated feed queries (%d clients, %d s) and shares (%d clients, %d s), %d "
                "rounds in turn, median (range):\n",
                kFeedClients, static_cast<int>(kFeedTime.count()), kShareClients,
                static_cast<int>(kShareTime.count()), kRounds);
    std::printf("%-34s %22s %20s %20s %20s %7s\n", "", "feed queries/s", "feed p99 (ms)",
                "shares/s", "share p99 (ms)", "failed");
    for (const TSetUp &setUp : setUps)
      std::printf("%-34s %22s %20s %20s %20s %7d\n", setUp.What,
                  Spread(setUp.FeedRate, "%.0f").c_str(), Spread(setUp.FeedP99, "%.1f").c_str(),
                  Spread(setUp.ShareRate, "%.0f").c_str(), Spread(setUp.ShareP99, "%.1f").c_str(),
                  setUp.Failed);
    const double floorFeed = Median(setUps[0].FeedRate), floorShares = Median(setUps[0].ShareRate);
    for (std::size_t i = 1; i < setUps.size(); ++i)
      std::printf("%s beside SQLite: %.2fx the feed queries/s, %.2fx the shares/s (target: at "
                  "least 0.5x)\n",
                  setUps[i].What, Median(setUps[i].FeedRate) / floorFeed,
                  Median(setUps[i].ShareRate) / floorShares);

    MeasureFailover(front, *first, configuration);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "bench_pg: %s\n", e.what());
    return 1;
  }
  std::printf("load average at the end: %s\n", LoadAverage().c_str());
  fs::remove_all(root);
  return 0;
}
