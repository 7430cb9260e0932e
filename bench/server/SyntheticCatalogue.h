#pragma once
// A synthetic catalogue of 100,000 videos in 16 categories, with titles and
// descriptions of made-up words whose frequencies fall off as in a language,
// and 400 distinct feed addresses asked of it: keywords of one or two words,
// categories, both, first and second pages.
#include "Catalogue.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace sonabox::server::bench {

inline constexpr int kCatalogueVideos = 100000;
inline constexpr int kCatalogueWords = 5000;
inline constexpr int kFeedQueries = 400;

inline const char *const kCategories[] = {
    "Animals", "Autos",     "Comedy", "Education", "Film",   "Games", "Howto",  "Music",
    "News",    "Nonprofit", "People", "Shortmov",  "Sports", "Tech",  "Travel", "Videoblog"};

inline std::string Word(int index) {
  static const char *kSyllables[] = {"ka", "lo", "mi", "ne", "su", "ta", "ri", "vo",
                                     "ze", "pa", "du", "go", "he", "ji", "bo", "ra"};
  std::string word;
  for (int i = 0; i < 3 || index > 0; ++i) {
    word += kSyllables[index % 16];
    index /= 16;
  }
  return word;
}

inline std::string Words(std::mt19937 &random, int count) {
  // Word frequencies fall off like those of a language: a few are common.
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::string text;
  for (int i = 0; i < count; ++i) {
    const int index = static_cast<int>(std::pow(uniform(random), 2.0) * kCatalogueWords);
    if (!text.empty()) text += ' ';
    text += Word(index);
  }
  return text;
}

inline void FillCatalogue(TCatalogue &catalogue) {
  std::mt19937 random(7);
  std::vector<TCatalogueVideo> videos;
  for (int i = 0; i < kCatalogueVideos; ++i) {
    TCatalogueVideo video;
    video.Category = kCategories[i % 16];
    video.RelPath = video.Category + "/video" + std::to_string(i) + ".webm";
    video.Title = Words(random, 3 + i % 4);
    video.Description = Words(random, 10 + i % 11);
    video.Seconds = 30 + i % 300;
    video.Size = 1;
    videos.push_back(std::move(video));
  }
  catalogue.Apply(videos, {});
}

inline std::vector<std::string> FeedTargets() {
  std::mt19937 random(11);
  std::vector<std::string> targets;
  for (int i = 0; i < kFeedQueries; ++i) {
    std::string category, keywords;
    switch (i % 10) {
    case 0:
    case 1:
    case 2:
    case 3: keywords = Words(random, 1); break;
    case 4:
    case 5:
    case 6: keywords = Words(random, 2); break;
    case 7:
    case 8: category = kCategories[i % 16]; break;
    case 9:
      category = kCategories[i % 16];
      keywords = Words(random, 1);
      break;
    }
    std::string escaped;
    for (char c : keywords) escaped += c == ' ' ? std::string("%20") : std::string(1, c);
    targets.push_back(
        "/feeds/api/videos" + (category.empty() ? "" : "/-/" + category) + "?vq=" + escaped +
        "&orderby=relevance&start-index=" + (i % 3 == 2 ? "26" : "1") + "&max-results=25");
  }
  return targets;
}

} // namespace sonabox::server::bench
