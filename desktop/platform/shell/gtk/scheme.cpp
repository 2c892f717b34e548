/*
 * Connects the application's URI scheme to WebKit. register_app_scheme installs on_request for a
 * web context, and on_request asks the core's policy for an answer, then turns it into a WebKit
 * response. An answer that is not found ends the load with an error instead of a response with a
 * status.
 */
#include "scheme.hpp"

#include <string>

#include "gobject.hpp"
#include "gtk_app.hpp"
#include "net/origin.hpp"
#include "assets/scheme_policy.hpp"

namespace shell::gtk {

namespace {

// Writes out what the core's scheme policy answers.
void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<GtkRuntime*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  SchemeAnswer answer = answer_scheme_request(
      app->context(), uri ? uri : "", [app](std::string_view k) { return app->has_asset(k); });
  if (!answer.found) {
    GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s", answer.message.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  // The body moves to the heap so that GBytes can use it without a copy. The vector is deleted
  // with the last reference to the bytes, which the stream may hold after this function returns.
  auto* body = new std::vector<std::uint8_t>(std::move(answer.body));
  GBytesPtr bytes(g_bytes_new_with_free_func(
      body->data(), body->size(),
      [](gpointer v) { delete static_cast<std::vector<std::uint8_t>*>(v); }, body));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), gint64(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  // The response takes the headers over.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Appended rather than replaced, so a name that occurs twice in the answer is sent twice.
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_app_scheme(GtkRuntime& app, WebKitWebContext* context) {
  // The context keeps a plain pointer to the runtime and no destroy notify, so the runtime must
  // outlive the requests made through it.
  webkit_web_context_register_uri_scheme(context, std::string(kScheme).c_str(), on_request, &app,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              std::string(kScheme).c_str());
}

}  // namespace shell::gtk
