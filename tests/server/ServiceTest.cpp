// The maker's service over real HTTP: shares posted and fetched (with a plain
// HTTP client and with the program's own web client), refused shares, and the
// signed update answer.
#include "ServerFixture.h"
#include "ShareRequests.h"
#include "core/common/TextHelpers.h"
#include "core/common/VideoRecord.h"
#include "core/settings/Settings.h"
#include "core/sharing/Share.h"
#include "core/web/WebStuff.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <regex>
#include <set>
#include <thread>

namespace sonabox::test {
namespace {

// One share entry as the program writes it.
std::string ShareEntry(const std::string &webHost, const std::string &title, const std::string &id,
                       int seconds) {
  return "<entry><media:title type='plain'>" + title + "</media:title><media:player url='http://" +
         webHost + "/watch?v=" + id +
         "'/></media:player url><media:description type='plain'>About " + title +
         "</media:description><yt:statistics viewCount=''></yt><gd:rating average='4.5'></gd>"
         "<media:thumbnail url='http://" +
         webHost + "/t/" + id +
         ".jpg' end/></media>"
         "<yt:duration seconds='" +
         std::to_string(seconds) + "'></yt></entry>";
}

class ServiceTest : public ::testing::Test {
protected:
  httplib::Result Post(const std::vector<std::pair<std::string, std::string>> &fields) {
    return running.Service().Post("/interface/share.php?1234", Multipart(fields));
  }
  httplib::Result Fetch(const std::string &code) {
    return running.Service().Post("/interface/getshare.php?4321", Multipart({{"share_key", code}}));
  }
  std::vector<fs::path> Outbox() const {
    std::vector<fs::path> mails;
    const fs::path outbox = running.Root() / "data" / "outbox";
    if (fs::exists(outbox))
      for (const auto &entry : fs::directory_iterator(outbox)) mails.push_back(entry.path());
    return mails;
  }

  // One test client posts many shares here: the quota per address is not the
  // point (QuotasKeepOneClientFromFillingTheStore is).
  TRunningServer running{[](server::TServerOptions &options) { options.SharesPerHour = 1000; }};
};

const std::regex kCodePattern("[2-9A-HJ-NP-Z]{10}");

std::string Lower(std::string text) {
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST_F(ServiceTest, ShareIsStoredAnsweredWithACodeAndFetchedBack) {
  const std::string host = running.Server().WebHost();
  TShareInput share;
  share.Payload = ShareEntry(host, "First & <best>", "abcdefghijk", 185) +
                  ShareEntry(host, "Second", "-_0123456789", 0);
  share.Note = "Two lines\r\nof note";
  share.ToName = "Bob Øster";

  const auto posted = Post(ShareFields(share));
  ASSERT_TRUE(posted);
  ASSERT_EQ(posted->status, 200) << posted->body;
  const std::string code = posted->body;
  EXPECT_TRUE(std::regex_match(code, kCodePattern)) << code;

  for (const std::string &asked : {code, "  " + code + "\t\r\n", Lower(code)}) {
    SCOPED_TRACE("[" + asked + "]");
    const auto fetched = Fetch(asked);
    ASSERT_TRUE(fetched);
    ASSERT_EQ(fetched->status, 200);
    EXPECT_EQ(Base64Decode(fetched->body),
              "Summer Mix\r\nTwo lines  of note\r\nFrom: Ann\r\n" + share.Payload);
  }

  // The entries come back as the program reads them.
  std::vector<std::string> entries;
  RegExAllMatches("<entry>(.*?)</entry>", Base64Decode(Fetch(code)->body), 1, entries);
  ASSERT_EQ(entries.size(), 2u);
  TVideo first, second;
  ParseVideoEntry(entries[0], first, host);
  ParseVideoEntry(entries[1], second, host);
  EXPECT_EQ(first.Title, "First & <best>");
  EXPECT_EQ(first.Url, "abcdefghijk");
  EXPECT_EQ(first.Rating, "4.5");
  EXPECT_EQ(first.DurationSeconds, 185);
  EXPECT_EQ(first.Thumbnail, "http://" + host + "/t/abcdefghijk.jpg");
  EXPECT_EQ(second.Url, "-_0123456789");

  // The recipient's notification waits in the outbox.
  const std::vector<fs::path> mails = Outbox();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].extension(), ".eml");
  const std::string mail = ReadFileBytes(mails[0].string());
  EXPECT_NE(mail.find("To: =?UTF-8?B?" + Base64Encode("Bob Øster") + "?= <bob@example.org>\r\n"),
            std::string::npos)
      << mail;
  EXPECT_NE(mail.find("From: \"Ann\" <ann@example.org>\r\n"), std::string::npos) << mail;
  EXPECT_NE(mail.find("2 videos"), std::string::npos) << mail;
  EXPECT_NE(mail.find("\r\n\r\nTwo lines\r\nof note\r\n\r\n"), std::string::npos)
      << "the note keeps its lines in the mail: " << mail;
  EXPECT_NE(mail.find(code), std::string::npos) << mail;
}

// What a share holds is bytes: bytes that are no UTF-8, and NUL bytes, come
// back as they were sent, and so do the names in the notification.
TEST_F(ServiceTest, ShareTextsAreKeptAsTheBytesSent) {
  TShareInput share;
  share.Title = std::string("Caf\xE9 \0 mix", 10);
  share.Note = std::string("\xFF\xFE\0", 3);
  share.Payload = ShareEntry(running.Server().WebHost(), "One", "abcdefghijk", 5) +
                  std::string("\0\x80\xC3", 3);
  share.ToName = "Bo\xF8";
  const auto posted = Post(ShareFields(share));
  ASSERT_TRUE(posted);
  ASSERT_EQ(posted->status, 200) << posted->body;
  const auto fetched = Fetch(posted->body);
  ASSERT_TRUE(fetched);
  ASSERT_EQ(fetched->status, 200);
  EXPECT_EQ(Base64Decode(fetched->body), share.Title + "\r\n" + share.Note + "\r\nFrom: " +
                                             share.FromName + "\r\n" + share.Payload);
  const std::optional<server::TShare> kept = running.Server().Shares().Find(posted->body);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->ToName, share.ToName);
}

TEST_F(ServiceTest, ProgramsWebClientSharesAndFetches) {
  TShareInput share;
  share.Payload = ShareEntry(running.Server().WebHost(), "Only one", "zzzzzzzzzzz", 42);
  const std::string service = "http://127.0.0.1:" + std::to_string(running.Server().ServicePort());

  TWebStuff sender;
  for (const auto &[name, value] : ShareFields(share)) sender.AddField(name, value);
  const std::string code = sender.PostForm(service + "/interface/share.php?77");
  ASSERT_TRUE(std::regex_match(code, kCodePattern)) << code;

  TWebStuff receiver;
  receiver.AddField("share_key", code);
  const std::string answer = receiver.PostForm(service + "/interface/getshare.php?4999");
  EXPECT_EQ(Base64Decode(answer),
            "Summer Mix\r\nFor the road trip\r\nFrom: Ann\r\n" + share.Payload);

  TWebStuff stranger;
  stranger.AddField("share_key", "23456789AB");
  EXPECT_EQ(stranger.PostForm(service + "/interface/getshare.php?1"), "ERROR");
}

TEST_F(ServiceTest, ProgramsShareClientRoundTrip) {
  // The program reaches this server as its configured hosts.
  StoreWriteString("ServiceHost", "127.0.0.1:" + std::to_string(running.Server().ServicePort()));
  StoreWriteString("VideoWebHost", running.Server().WebHost());

  std::vector<TVideoDetails> videos(2);
  videos[0].Title = "Blue Sky Bars";
  videos[0].Url = "SFqtIImJswe";
  videos[0].Description = "Colour bars & a hum";
  videos[0].Rating = "0.00";
  videos[0].DurationSeconds = 12;
  videos[0].Thumbnail = "http://" + running.Server().WebHost() + "/t/SFqtIImJswe.jpg";
  videos[1].Title = "Knock Knock";
  videos[1].Url = "-mxgoizkX5k";
  videos[1].DurationSeconds = 200;

  TShare sender;
  sender.SetReceipt("");
  sender.SetFrom("Ann", "ann@example.org");
  sender.SetNote("Enjoy");
  sender.SetTitle("Test cards");
  sender.SetTo("Bob", "bob@example.org");
  for (TVideoDetails &video : videos) sender.AddEntry(ToShareEntry(video));
  const std::string code = sender.SendShare();
  ASSERT_TRUE(std::regex_match(code, kCodePattern)) << "[" << code << "]";

  TShare receiver;
  ASSERT_TRUE(receiver.FetchShare(" " + code + " "));
  EXPECT_EQ(receiver.ShareTitle(), "Test cards");
  EXPECT_EQ(receiver.ShareNote(), "Enjoy");
  EXPECT_EQ(receiver.ShareSender(), "Ann");
  ASSERT_EQ(receiver.VideoCount(), 2);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const TVideo &got = receiver.SharedVideos()[static_cast<std::size_t>(i)];
    EXPECT_EQ(got.Title, videos[static_cast<std::size_t>(i)].Title);
    EXPECT_EQ(got.Url, videos[static_cast<std::size_t>(i)].Url);
    EXPECT_EQ(got.Description, videos[static_cast<std::size_t>(i)].Description);
    EXPECT_EQ(got.Rating, videos[static_cast<std::size_t>(i)].Rating);
    EXPECT_EQ(got.Thumbnail, videos[static_cast<std::size_t>(i)].Thumbnail);
    EXPECT_EQ(got.DurationSeconds, videos[static_cast<std::size_t>(i)].DurationSeconds);
    EXPECT_EQ(got.ViewCount, "");
  }

  // A share without any video is still stored; fetching it brings nothing.
  TShare empty;
  empty.SetFrom("Ann", "ann@example.org");
  empty.SetTo("Bob", "bob@example.org");
  empty.SetTitle("Nothing");
  const std::string emptyCode = empty.SendShare();
  ASSERT_FALSE(emptyCode.empty());
  TShare nothing;
  EXPECT_FALSE(nothing.FetchShare(emptyCode));

  TShare stranger;
  EXPECT_FALSE(stranger.FetchShare("23456789AB"));
}

TEST_F(ServiceTest, NotificationHeadersCannotBeInjected) {
  TShareInput share;
  share.ToName = "Bob\r\nBcc: eve@example.org";
  share.FromName = "Ann\"\r\nX-Evil: 1";
  share.Title = "Hi\r\nBcc: eve@example.org";
  const auto posted = Post(ShareFields(share));
  ASSERT_TRUE(posted);
  ASSERT_EQ(posted->status, 200);
  const std::vector<fs::path> mails = Outbox();
  ASSERT_EQ(mails.size(), 1u);
  const std::string mail = ReadFileBytes(mails[0].string());
  const std::string headers = mail.substr(0, mail.find("\r\n\r\n") + 2);
  EXPECT_EQ(headers.find("\r\nBcc:"), std::string::npos) << headers;
  EXPECT_EQ(headers.find("\r\nX-Evil:"), std::string::npos) << headers;
  int headerLines = 0;
  for (std::size_t at = headers.find("\r\n"); at != std::string::npos;
       at = headers.find("\r\n", at + 2))
    ++headerLines;
  EXPECT_EQ(headerLines, 7) << "From, To, Subject, Date and the three MIME lines: " << headers;

  // Nor can lines be added to the fetch answer: the title, note and sender
  // stay one line each.
  const auto fetched = Fetch(posted->body);
  ASSERT_TRUE(fetched);
  const std::vector<std::string> lines = SplitLines(Base64Decode(fetched->body));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(
      std::vector<std::string>(lines.begin(), lines.begin() + 3),
      (std::vector<std::string>{"Hi  Bcc: eve@example.org", share.Note, "From: Ann\"  X-Evil: 1"}));
}

TEST_F(ServiceTest, ShareThatDoesNotHoldTogetherIsRefused) {
  TShareInput good;
  good.Payload = ShareEntry(running.Server().WebHost(), "A", "aaaaaaaaaaa", 1);
  const auto fields = ShareFields(good);
  auto with = [&](const std::string &name, const std::string &value) {
    auto changed = fields;
    for (auto &[field, text] : changed)
      if (field == name) text = value;
    return changed;
  };
  auto without = [&](const std::string &name) {
    auto changed = fields;
    std::erase_if(changed, [&](const auto &field) { return field.first == name; });
    return changed;
  };
  std::string flipped = fields[0].second;
  flipped[5] = flipped[5] == 'A' ? 'B' : 'A';
  TShareInput longName = good;
  longName.ToName = std::string(300, 'n');
  TShareInput badTo = good, injectedTo = good, badFrom = good;
  badTo.ToEmail = "not-an-email";
  injectedTo.ToEmail = "bob@example.org>\r\nBcc: <eve@example.org";
  badFrom.FromEmail = "ann";
  TShareInput longTitle = good;
  longTitle.Title = std::string(2000, 't');

  struct TCase {
    std::string What;
    std::vector<std::pair<std::string, std::string>> Fields;
    int Status;
  };
  const std::vector<TCase> cases{
      {"hash with one digit changed", with("hash", flipped), 403},
      {"payload changed after hashing", with("payload", Base64Encode(good.Payload + "x")), 403},
      {"recipient changed after hashing", with("toEmail", "eve@example.org"), 403},
      {"title changed after hashing", with("title", Base64Encode("Other")), 403},
      {"hash too short", with("hash", fields[0].second.substr(0, 119)), 400},
      {"token not hexadecimal", with("token", "ZZZZZZZZZZZZZZZZZZZZ"), 400},
      {"payload not base64", with("payload", "abc"), 400},
      {"note not base64", with("note", "####"), 400},
      {"sender's address missing", without("fromEmail"), 400},
      {"recipient's address no address", ShareFields(badTo), 400},
      {"recipient's address with a header", ShareFields(injectedTo), 400},
      {"sender's address no address", ShareFields(badFrom), 400},
      {"no fields at all", {}, 400},
      {"recipient's name too long", ShareFields(longName), 413},
      {"title too long", ShareFields(longTitle), 413},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    const auto result = Post(c.Fields);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.Status);
    // (A body without any part is refused by the HTTP layer before the service sees it.)
    if (!c.Fields.empty()) {
      EXPECT_EQ(result->body, "ERROR");
    }
  }
  EXPECT_TRUE(Outbox().empty()) << "a refused share is neither stored nor announced";

  const auto accepted = Post(fields);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->status, 200) << "the unchanged share is accepted";
}

TEST_F(ServiceTest, OversizedPostIsRefused) {
  TShareInput huge;
  huge.Payload = std::string(2 * 1024 * 1024, 'x');
  const auto result = Post(ShareFields(huge));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 413);
  EXPECT_TRUE(Outbox().empty());

  const auto fetch = Fetch("23456789AB");
  ASSERT_TRUE(fetch) << "the server still answers";
  EXPECT_EQ(fetch->status, 404);
}

TEST_F(ServiceTest, UnknownOrMissingCodeIsRefusedShortly) {
  for (const std::string code : {"23456789AB", "", "'; DROP TABLE shares; --"}) {
    const auto result = Fetch(code);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 404);
    EXPECT_EQ(result->body, "ERROR");
  }
  const auto missing =
      running.Service().Post("/interface/getshare.php?1", Multipart({{"code", "23456789AB"}}));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 400);
}

TEST_F(ServiceTest, ConcurrentSharesLoseNothing) {
  constexpr int kThreads = 6, kEach = 15;
  std::vector<std::vector<std::pair<std::string, std::string>>> posted(kThreads);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      httplib::Client client("127.0.0.1", running.Server().ServicePort());
      for (int i = 0; i < kEach; ++i) {
        TShareInput share;
        share.Title = "Share " + std::to_string(t) + "-" + std::to_string(i);
        share.Payload = ShareEntry(running.Server().WebHost(), share.Title, "aaaaaaaaaaa", i);
        const auto result = client.Post("/interface/share.php?1", Multipart(ShareFields(share)));
        if (!result || result->status != 200)
          ++failures;
        else
          posted[t].emplace_back(result->body, share.Title);
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(failures, 0);

  std::set<std::string> codes;
  for (const auto &list : posted)
    for (const auto &[code, title] : list) {
      codes.insert(code);
      const auto fetched = Fetch(code);
      ASSERT_TRUE(fetched);
      EXPECT_EQ(SplitLines(Base64Decode(fetched->body)).at(0), title);
    }
  EXPECT_EQ(codes.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(Outbox().size(), static_cast<std::size_t>(kThreads * kEach));
}

// An Ed25519 key pair made for the test: the private key in a PEM file, the
// public key kept in memory.
struct TKeyPair {
  explicit TKeyPair(const fs::path &privateFile) {
    EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    std::FILE *file = std::fopen(privateFile.c_str(), "wb");
    PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(file);
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key);
    Public = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    EVP_PKEY_free(key);
  }
  ~TKeyPair() { EVP_PKEY_free(Public); }

  bool Verifies(const std::string &message, const std::string &signature) const {
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    const bool good =
        EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, Public) == 1 &&
        EVP_DigestVerify(context, reinterpret_cast<const unsigned char *>(signature.data()),
                         signature.size(), reinterpret_cast<const unsigned char *>(message.data()),
                         message.size()) == 1;
    EVP_MD_CTX_free(context);
    return good;
  }

  EVP_PKEY *Public = nullptr;
};

std::string Sha256Hex(const std::string &bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), digest);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : digest) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  return hex;
}

std::vector<std::string> UpdateLines(httplib::Client &client) {
  const auto result = client.Get("/interface/updates.php?v=40&c=77");
  EXPECT_TRUE(result);
  if (!result) return {};
  EXPECT_EQ(result->status, 200);
  return SplitLines(result->body);
}

// Each port tells a load balancer whether the server can answer: yes while
// its database answers, no while it cannot be reached, yes again once it is
// back (on PostgreSQL, whose database can go away under a running server).
TEST(HealthTest, EveryPortSaysWhetherTheDatabaseAnswers) {
  TRunningServer running;
  auto expect = [&running](int status, const char *when) {
    for (httplib::Client *port : {&running.Feed(), &running.Web(), &running.Service()}) {
      const auto answer = port->Get("/healthz");
      ASSERT_TRUE(answer) << when;
      EXPECT_EQ(answer->status, status) << when;
      EXPECT_EQ(answer->get_header_value("Cache-Control"), "no-store") << when;
    }
  };
  expect(200, "at the start");
  if (!TestOnPostgres()) return;
  const std::string database = running.Server().Options().Database;
  TPostgresCluster::Shared().SetOpen(database, false);
  expect(503, "while the database refuses connections");
  EXPECT_EQ(running.Service()
                .Post("/interface/getshare.php?1", Multipart({{"share_key", "23456789AB"}}))
                ->status,
            500)
      << "a request that needs the database fails";
  TPostgresCluster::Shared().SetOpen(database, true);
  expect(200, "once it takes connections again");
  EXPECT_EQ(running.Service()
                .Post("/interface/getshare.php?1", Multipart({{"share_key", "23456789AB"}}))
                ->status,
            404)
      << "and requests are answered again";
}

TEST(UpdateServiceTest, AnswerNamesTheBuildAndSignsTheInstaller) {
  TestFolders keys;
  const fs::path keyFile = fs::path(keys.Root()) / "update.pem";
  const TKeyPair pair(keyFile);
  std::vector<std::string> log;
  TRunningServer running([&](server::TServerOptions &options) {
    options.UpdateKey = keyFile;
    options.LatestBuild = 41;
    options.Log = [&log](const std::string &line) { log.push_back(line); };
  });
  // The log at start says why no update is offered.
  EXPECT_NE(std::find_if(log.begin(), log.end(),
                         [](const std::string &line) {
                           return line.find("updates: none offered") != std::string::npos &&
                                  line.find("no installer at") != std::string::npos;
                         }),
            log.end());
  // Without its installer the update cannot be delivered: no program is told of it.
  EXPECT_EQ(UpdateLines(running.Service()), (std::vector<std::string>{"0", "no installer"}));

  std::string installer = "#!/bin/sh\necho installing\n";
  WriteFileBytes((running.Root() / "assets" / "Sonabox.run").string(), installer);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::vector<std::string> lines = UpdateLines(running.Service());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "41");
    const std::size_t blank = lines[1].find(' ');
    ASSERT_NE(blank, std::string::npos);
    const std::string hex = lines[1].substr(0, blank);
    const std::string signature = Base64Decode(lines[1].substr(blank + 1));
    EXPECT_EQ(hex, Sha256Hex(installer));
    EXPECT_TRUE(pair.Verifies("41 " + hex, signature));
    EXPECT_FALSE(pair.Verifies("42 " + hex, signature));
    EXPECT_FALSE(pair.Verifies("41 " + Sha256Hex(installer + "x"), signature));

    const auto download = running.Service().Get("/assets/Sonabox.run?1234");
    ASSERT_TRUE(download);
    EXPECT_EQ(download->status, 200);
    EXPECT_EQ(download->body, installer);

    installer += "echo a newer installer\n"; // replaced: the answer follows
    WriteFileBytes((running.Root() / "assets" / "Sonabox.run").string(), installer);
  }
}

// What is new in the build follows the two lines, from whats-new.txt beside
// the installer: blank lines left out, a long line cut on a character's
// boundary, a long file cut after its first lines. No build offered, no news.
TEST(UpdateServiceTest, AnswerTellsWhatIsNewInTheBuild) {
  TestFolders keys;
  const fs::path keyFile = fs::path(keys.Root()) / "update.pem";
  const TKeyPair pair(keyFile);
  TRunningServer running([&](server::TServerOptions &options) {
    options.UpdateKey = keyFile;
    options.LatestBuild = 41;
  });
  const fs::path assets = running.Root() / "assets";
  WriteFileBytes((assets / "whats-new.txt").string(), "Faster start\n");
  EXPECT_EQ(UpdateLines(running.Service()), (std::vector<std::string>{"0", "no installer"}));
  WriteFileBytes((assets / "Sonabox.run").string(), "installer");

  std::string many;
  for (int line = 1; line <= 30; ++line) many += "line " + std::to_string(line) + "\n";
  std::vector<std::string> first12;
  for (int line = 1; line <= 12; ++line) first12.push_back("line " + std::to_string(line));
  const std::string e299 = std::string(299, 'e') + "\xC3\xA9"; // an é across byte 300
  const struct {
    std::string file;
    std::vector<std::string> news;
  } cases[] = {
      {"Faster start\r\n\r\n  \n<b>Shuffle</b> & repeat",
       {"Faster start", "<b>Shuffle</b> & repeat"}},
      {many, first12},
      {e299 + "\nnext", {std::string(299, 'e'), "next"}},
      {"", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file.substr(0, 40));
    WriteFileBytes((assets / "whats-new.txt").string(), c.file);
    const std::vector<std::string> lines = UpdateLines(running.Service());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "41");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), c.news);
  }
  fs::remove(assets / "whats-new.txt");
  EXPECT_EQ(UpdateLines(running.Service()).size(), 2u) << "without the file, two lines";
}

TEST(UpdateServiceTest, WithoutKeyOrBuildNoUpdateIsOffered) {
  TRunningServer running;
  WriteFileBytes((running.Root() / "assets" / "Sonabox.run").string(), "installer");
  EXPECT_EQ(UpdateLines(running.Service()), (std::vector<std::string>{"0", "no update key"}));
}

TEST(UpdateServiceTest, KeyThatIsNoEd25519KeyStopsTheStart) {
  TestFolders keys;
  const fs::path notKey = fs::path(keys.Root()) / "not-a-key.pem";
  WriteFileBytes(notKey.string(), "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
  const fs::path rsa = fs::path(keys.Root()) / "rsa.pem";
  EVP_PKEY *rsaKey = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(1024));
  std::FILE *file = std::fopen(rsa.c_str(), "wb");
  PEM_write_PrivateKey(file, rsaKey, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(file);
  EVP_PKEY_free(rsaKey);

  for (const fs::path &key : {notKey, rsa, fs::path(keys.Root()) / "missing.pem"}) {
    SCOPED_TRACE(key.string());
    server::TServerOptions options;
    options.Library = keys.Root();
    options.Data = fs::path(keys.Root()) / "data";
    options.UpdateKey = key;
    EXPECT_THROW(server::TSonaboxServer{options}, std::runtime_error);
  }
}

} // namespace
} // namespace sonabox::test
