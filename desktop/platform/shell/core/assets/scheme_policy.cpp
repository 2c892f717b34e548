/*
 * Answers a URL of the application scheme with an asset and its response headers, or with a
 * message saying why there is none. The URL is checked and cut down to its path, find_asset picks
 * the asset, and the key it settled on decides both the content type and the page policy.
 */
#include "assets/scheme_policy.hpp"

#include "net/origin.hpp"
#include "shell/context.hpp"

namespace shell {

std::string content_security_policy(const Context& context, std::string_view key) {
  const auto& policy = context.config.app.content_security_policy;
  if (!policy) return {};
  std::string scripts, styles;
  for (const auto& h : context.assets->csp_hashes(key)) {
    (h.kind == CspKind::Script ? scripts : styles) += " " + h.source;
  }
  std::string out = *policy;
  // With "default-src 'self'" configured and one script source S, this gives "default-src 'self';
  // script-src 'self' S". A page without hashes keeps the configured text unchanged.
  if (!scripts.empty()) out += "; script-src 'self'" + scripts;
  if (!styles.empty()) out += "; style-src 'self'" + styles;
  return out;
}

SchemeAnswer answer_scheme_request(const Context& context, std::string_view url,
                                   const std::function<bool(std::string_view)>& has_key) {
  SchemeAnswer answer;
  if (!is_local_url(url)) {
    answer.message = "not an address of this application: " + std::string(url);
    return answer;
  }
  // The path: after "app://localhost", up to the query or the fragment.
  std::string_view path = url.substr(url.find("//") + 2);
  path = path.substr(std::min(path.find('/'), path.size()));
  path = path.substr(0, path.find_first_of("?#"));

  auto found = find_asset(path, *context.assets, has_key);
  if (!found) {
    answer.message = "no asset answers " + std::string(path);
    return answer;
  }
  answer.found = true;
  // Taken from the key, so a request for "/docs" answered by "/docs.html" is still sent as HTML
  // and gets its policy below.
  answer.content_type = content_type_for(found->key);
  answer.body = std::move(found->content);
  // The engine uses the content type of the response, but page script
  // sees only these headers (fetch(...).headers).
  answer.headers.emplace_back("Content-Type", answer.content_type);
  for (const auto& [name, value] : context.config.app.extra_headers) {
    answer.headers.emplace_back(name, value);
  }
  if (answer.content_type == "text/html") {
    if (auto policy = content_security_policy(context, found->key); !policy.empty()) {
      answer.headers.emplace_back("Content-Security-Policy", std::move(policy));
    }
  }
  return answer;
}

}  // namespace shell
