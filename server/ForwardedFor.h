#pragma once
// Who sent a request that reached the server through proxies (a load
// balancer in front of several servers): X-Forwarded-For is believed only
// from the proxies the server is told to trust, since any client can send it.
#include "HttpEngine.h"

#include <string>
#include <string_view>
#include <vector>

namespace sonabox::server {

// A numeric address as the server writes client addresses (an IPv4 address
// mapped into IPv6 as plain IPv4), or empty when the text is no address.
std::string CanonicalAddress(std::string_view text);

// The client behind `peer`: the peer itself unless it is `trusted`; else,
// walking the X-Forwarded-For lists from their end (`lines`: the header's
// lines in the order received; each proxy appends the address it was reached
// from), the first address that is not itself a trusted proxy. The walk stops
// at text that is no address: the last address believed is the client then.
std::string ForwardedClient(const std::string &peer, const std::vector<std::string> &lines,
                            const std::vector<std::string> &trusted);

// Every X-Forwarded-For line of the request, in the order received.
std::vector<std::string> ForwardedLines(const THttpRequest &request);

} // namespace sonabox::server
