#pragma once
// The development build shows the UI from its development server (the
// configuration's development address) instead of the embedded files, and
// counts that one origin as the application's own content. Every other
// build never loads from it and treats it as any other remote page.
#include <optional>
#include <string>
#include <string_view>

#include "shell/config.hpp"
#include "shell/url.hpp"

namespace shell {

// Whether this executable is a development build.
bool development_build();

// "scheme://host[:port]" of `url`, as the engine reports a document's origin.
std::string origin_of(const Url& url);

// Whether `url` lies under the origin of `dev_url`: the same scheme, host
// and port, no user information. Pure, for any build.
bool under_dev_origin(std::string_view url, const Url& dev_url);

// Whether a calling document is the development server's page: only in a
// development build with a development address, and only when the web
// view's address, the document's own address and its origin all lie there.
bool dev_server_content(std::string_view view_uri, std::string_view href, std::string_view origin,
                        const BuildSettings& build, bool development = development_build());

// The address a window opens: in a development build with a development
// address, the application's own paths resolve against that address;
// otherwise as resolve_start_address.
std::string start_address(const StartAddress& start, const BuildSettings& build,
                          std::string_view app_origin, bool development = development_build());

}  // namespace shell
