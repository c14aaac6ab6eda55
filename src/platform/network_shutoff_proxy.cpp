// Apart from the rest of network_shutoff.cpp, the one part that calls the web engine: a program that
// uses only the closed port or the preload list then does not load the engine's libraries.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>

#include "platform/network_shutoff.hpp"

namespace quillora {

void send_every_connection_to(WebKitWebContext* context, std::uint16_t port) {
  // One default proxy and no hosts let through: the default serves every scheme that has no proxy
  // of its own. Through an HTTP proxy no host name is looked up here either: it would be the
  // proxy's to resolve.
  const std::string proxy = "http://127.0.0.1:" + std::to_string(port);
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy.c_str(), nullptr);
  webkit_website_data_manager_set_network_proxy_settings(webkit_web_context_get_website_data_manager(context),
                                                         WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
  webkit_network_proxy_settings_free(settings);
}

}  // namespace quillora
