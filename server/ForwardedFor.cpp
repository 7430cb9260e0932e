#include "ForwardedFor.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <strings.h>

#include <algorithm>

namespace sonabox::server {

std::string CanonicalAddress(std::string_view text) {
  const std::string address(text);
  char out[INET6_ADDRSTRLEN] = "";
  in_addr four{};
  if (inet_pton(AF_INET, address.c_str(), &four) == 1)
    return inet_ntop(AF_INET, &four, out, sizeof out);
  in6_addr six{};
  if (inet_pton(AF_INET6, address.c_str(), &six) != 1) return {};
  if (IN6_IS_ADDR_V4MAPPED(&six)) return inet_ntop(AF_INET, &six.s6_addr[12], out, sizeof out);
  return inet_ntop(AF_INET6, &six, out, sizeof out);
}

std::string ForwardedClient(const std::string &peer, const std::vector<std::string> &lines,
                            const std::vector<std::string> &trusted) {
  auto isTrusted = [&trusted](const std::string &address) {
    return std::find(trusted.begin(), trusted.end(), address) != trusted.end();
  };
  std::vector<std::string_view> hops;
  for (const std::string &line : lines)
    for (std::size_t start = 0; start <= line.size();) {
      const std::size_t comma = std::min(line.find(',', start), line.size());
      hops.push_back(std::string_view(line).substr(start, comma - start));
      start = comma + 1;
    }
  std::string client = peer;
  for (auto hop = hops.rbegin(); hop != hops.rend() && isTrusted(client); ++hop) {
    std::string_view text = *hop;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    const std::string address = CanonicalAddress(text);
    if (address.empty()) break;
    client = address;
  }
  return client;
}

std::vector<std::string> ForwardedLines(const THttpRequest &request) {
  std::vector<std::string> lines;
  if (!request.Connection) return lines;
  MHD_get_connection_values(
      request.Connection, MHD_HEADER_KIND,
      [](void *cls, MHD_ValueKind, const char *key, const char *value) {
        if (key && value && strcasecmp(key, "X-Forwarded-For") == 0)
          static_cast<std::vector<std::string> *>(cls)->push_back(value);
        return MHD_YES;
      },
      &lines);
  return lines;
}

} // namespace sonabox::server
