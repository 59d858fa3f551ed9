#include "kova/vpn_native/config.h"

#include "kova/base/utf8.h"
#include "kova/json/writer.h"

namespace kova::vpn_native::config {

std::expected<std::string, std::string> build_config(const VlessServer& server,
                                                     std::uint16_t listen_port) {
  if (!server.public_key) return std::unexpected(std::string(kRealityMissing));
  // Members are written in the byte order of their names.
  std::string compact;
  json::JsonWriter w(compact);
  w.begin_object();
  w.key("inbounds");
  w.begin_array();
  w.begin_object();
  w.key("listen");
  w.string("127.0.0.1");
  w.key("listen_port");
  w.u64(listen_port);
  w.key("tag");
  w.string("mixed-in");
  w.key("type");
  w.string("mixed");
  w.end_object();
  w.end_array();

  w.key("log");
  w.begin_object();
  w.key("level");
  w.string("warn");
  w.end_object();

  w.key("outbounds");
  w.begin_array();
  w.begin_object();
  if (server.flow && !server.flow->empty()) {
    w.key("flow");
    w.string(*server.flow);
  }
  w.key("server");
  w.string(server.host);
  w.key("server_port");
  w.u64(server.port);
  w.key("tag");
  w.string("vpn-out");
  w.key("tls");
  w.begin_object();
  w.key("enabled");
  w.boolean(true);
  w.key("reality");
  w.begin_object();
  w.key("enabled");
  w.boolean(true);
  w.key("public_key");
  w.string(*server.public_key);
  w.key("short_id");
  w.string(server.short_id.value_or(""));
  w.end_object();
  w.key("server_name");
  w.string(server.server_name);
  w.key("utls");
  w.begin_object();
  w.key("enabled");
  w.boolean(true);
  w.key("fingerprint");
  w.string(server.fingerprint.value_or("chrome"));
  w.end_object();
  w.end_object();
  if (server.transport && *server.transport == "grpc") {
    w.key("transport");
    w.begin_object();
    w.key("service_name");
    w.string(server.service_name.value_or("grpc"));
    w.key("type");
    w.string("grpc");
    w.end_object();
  }
  w.key("type");
  w.string("vless");
  w.key("uuid");
  w.string(server.uuid);
  w.end_object();
  w.end_array();

  w.key("route");
  w.begin_object();
  w.key("final");
  w.string("vpn-out");
  w.end_object();
  w.end_object();
  // The writer copies bytes from 0x80 up as they stand, so a field that is
  // not UTF-8 would make a document the core cannot read.
  if (!base::utf8::is_valid(compact)) return std::unexpected(std::string(kConfigEncoding));
  return json::indented(compact);
}

}  // namespace kova::vpn_native::config
