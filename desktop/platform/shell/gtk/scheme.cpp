#include "scheme.hpp"

#include <string>

#include "gtk_app.hpp"

namespace shell::gtk {

namespace {

void finish_not_found(WebKitURISchemeRequest* request, const std::string& what) {
  GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s", what.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// The policy header for an HTML page, when the application configures one:
// the configured policy with the page's script and style hashes added.
std::string policy_for(const Context& context, std::string_view key) {
  const auto& policy = context.config.app.content_security_policy;
  if (!policy) return {};
  std::string scripts, styles;
  for (const auto& h : context.assets->csp_hashes(key)) {
    (h.kind == CspKind::Script ? scripts : styles) += " " + h.source;
  }
  std::string out = *policy;
  if (!scripts.empty()) out += "; script-src 'self'" + scripts;
  if (!styles.empty()) out += "; style-src 'self'" + styles;
  return out;
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<GtkApp*>(data);
  const char* raw_uri = webkit_uri_scheme_request_get_uri(request);
  const std::string uri = raw_uri ? raw_uri : "";
  // The origin is checked apart from the path: malformed escapes in the
  // path are the key rule's to decode, not a reason to refuse the request.
  const auto address = split_request_address(uri);
  if (!address || !is_local_url(std::string(address->origin) + "/")) {
    finish_not_found(request, "not an address of this application: " + uri);
    return;
  }
  const std::string path(address->path);

  auto found = find_asset(path, *app->context().assets,
                         [app](std::string_view k) { return app->has_asset(k); });
  if (!found) {
    finish_not_found(request, "no asset answers " + path);
    return;
  }
  const std::string type = content_type_for(found->key);
  auto* bytes = new std::vector<std::uint8_t>(std::move(found->content));
  GBytes* gbytes = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(),
      [](gpointer v) { delete static_cast<std::vector<std::uint8_t>*>(v); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(gbytes)));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");

  const auto& extra = app->context().config.app.extra_headers;
  const std::string policy = type == "text/html" ? policy_for(app->context(), found->key) : "";
  // The engine uses the content type set above, but page script sees only
  // these headers (fetch(...).headers).
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  for (const auto& [name, value] : extra) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  if (!policy.empty()) {
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(gbytes);
}

}  // namespace

void register_app_scheme(GtkApp& app, WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kScheme, on_request, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace shell::gtk
