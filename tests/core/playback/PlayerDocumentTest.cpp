#include "core/playback/PlayerDocument.h"

#include "core/settings/Settings.h"
#include "support/TestFolders.h"

#include <QBuffer>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace sonabox;

namespace {
std::size_t Count(const std::string &text, const std::string &part) {
  std::size_t count = 0;
  for (std::size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1))
    ++count;
  return count;
}
} // namespace

TEST(PlayerPage, ByteForByte) {
  const std::string page = PlayerPage("abcdefghijk", "127.0.0.1:8472");
  EXPECT_EQ(page,
            "<html><head><style>body {margin: 0px}</style></head><body><object width=\"100%\" "
            "height=\"100%\">  <param name=\"movie\" "
            "value=\"http://127.0.0.1:8472/v/abcdefghijk&autoplay=1\"></param>  <param "
            "name=\"wmode\" value=\"transparent\"></param>  <param name=\"allowFullScreen\" "
            "value=\"true\"><embed src=\"http://127.0.0.1:8472/v/abcdefghijk&autoplay=1\" "
            "type=\"application/x-shockwave-flash\" wmode=\"transparent\" width=\"100%\" "
            "height=\"100%\"></embed></object></body></html>");
  EXPECT_EQ(Count(page, "/v/abcdefghijk&autoplay=1"), 2u);
  EXPECT_EQ(page.find_first_of("\r\n"), std::string::npos);
}

TEST(PlayerPage, IdentifierUnescapedAndHostFromTheStore) {
  test::TestFolders folders;
  StoreWriteString("VideoWebHost", "videos.example:81");
  const std::string page = PlayerPage("a\"<b>&c");
  EXPECT_EQ(Count(page, "http://videos.example:81/v/a\"<b>&c&autoplay=1\""), 2u);
  // An empty identifier still gives a page, whose address ends in /v/&autoplay=1.
  EXPECT_EQ(Count(PlayerPage("", "h:1"), "\"http://h:1/v/&autoplay=1\""), 2u);
}

TEST(DeclaredMovieAddress, FindsTheObjectAddress) {
  const struct {
    const char *html;
    const char *address;
  } cases[] = {
      {"<embed src=\"http://h:1/v/a&autoplay=1\">", "http://h:1/v/a&autoplay=1"},
      {"<EMBED TYPE=x SRC='http://h:1/v/a'>", "http://h:1/v/a"},
      {"<embed src=http://h:1/v/a width=1>", "http://h:1/v/a"},
      {"<embed src = \" http://h:1/v/a \" >", "http://h:1/v/a"},
      {"<embed hidden src=\"a\"/>", "a"},
      // the embedded object wins over the movie parameter, wherever it stands
      {"<param name=\"movie\" value=\"p\"><embed src=\"e\">", "e"},
      {"<param name=\"Movie\" value=\"p\"><param name=movie value=q>", "p"},
      {"<param name=\"wmode\" value=\"w\"><embed width=1><param name=movie value=\"p\">", "p"},
      {"<embed src=\"first\"><embed src=\"second\">", "first"},
      // nothing is declared by text that is not a tag
      {"", ""},
      {"about:blank", ""},
      {"<embedded src=\"x\">", ""},
      {"<!-- <embed src=\"c\"> --><embed src=\"d\">", "d"},
      {"<!-- <embed src=\"c\">", ""},
      {"<script>document.write('<embed src=\"s\">')</script>", ""},
      {"<STYLE>x{}</style><embed src=\"after\">", "after"},
      {"<embed src=\"unterminated", ""},
      {"<embed src=\"no close\"", ""},
      {"< embed src=\"x\">", ""},
      {"a < b <", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(DeclaredMovieAddress(c.html), c.address) << c.html;
}

TEST(IsPlayableMovieAddress, OnlyHttpOnTheVideoWebHost) {
  const struct {
    const char *address;
    bool playable;
  } cases[] = {
      {"http://127.0.0.1:8472/v/abc&autoplay=1", true},
      {"https://127.0.0.1:8472/v/abc", true},
      {"HTTP://127.0.0.1:8472/v/abc", true},
      {"http://127.0.0.1:8472", true},
      {"http://127.0.0.1:8472?x", true},
      {"file:///etc/passwd", false},
      {"ftp://127.0.0.1:8472/v/abc", false},
      {"about:blank", false},
      {"javascript:alert(1)", false},
      {"", false},
      {"//127.0.0.1:8472/v/abc", false},
      {"http://127.0.0.1:8473/v/abc", false},
      {"http://127.0.0.1:84720/v/abc", false},
      {"http://127.0.0.1/v/abc", false},
      {"http://evil.example/127.0.0.1:8472/v/abc", false},
      {"http://user@127.0.0.1:8472/v/abc", false},
      {"http://127.0.0.1:8472@evil.example/v/abc", false},
      {"http://127.0.0.1:8472\\@evil.example/v/abc", false},
      {"http://127.0.0.1:8472/v/a b", false},
      {"http://127.0.0.1:8472/v/a\r\nHost: evil", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(IsPlayableMovieAddress(c.address, "127.0.0.1:8472"), c.playable) << c.address;
  EXPECT_TRUE(IsPlayableMovieAddress("http://Videos.Example:81/v/a", "videos.example:81"));
  EXPECT_FALSE(IsPlayableMovieAddress("http:///v/a", ""));
}

TEST(THtmlDocument, LoadFromStreamTakesTheBytesInPlace) {
  THtmlDocument document;
  QSignalSpy loaded(&document, &THtmlDocument::Loaded);
  static const char raw[] = "<embed src=\"http://h:1/v/x\">\r\n\0tail";
  QByteArray bytes(raw, sizeof raw - 1);
  QBuffer stream(&bytes);
  stream.open(QIODevice::ReadOnly);
  document.LoadFromStream(stream);
  EXPECT_EQ(document.Text(), std::string(bytes.constData(), bytes.size()));
  EXPECT_EQ(document.MovieAddress(), "http://h:1/v/x");
  EXPECT_EQ(loaded.count(), 1);

  QByteArray empty;
  QBuffer emptyStream(&empty);
  emptyStream.open(QIODevice::ReadOnly);
  document.LoadFromStream(emptyStream);
  EXPECT_EQ(document.Text(), "");
  EXPECT_EQ(document.MovieAddress(), "");
  EXPECT_EQ(loaded.count(), 2);
}
