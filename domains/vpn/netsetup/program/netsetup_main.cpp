// kova-netsetup: see kova/vpn_netsetup/netsetup.h.
#include <cstdio>
#include <string>
#include <vector>

#include "kova/vpn_netsetup/netsetup.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const kova::vpn_netsetup::Reply reply = kova::vpn_netsetup::run(args);
  std::fwrite(reply.out.data(), 1, reply.out.size(), stdout);
  std::fwrite(reply.err.data(), 1, reply.err.size(), stderr);
  return reply.status;
}
