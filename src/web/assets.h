// The style sheet and the script of the pages, served from the program
// itself (no network, no build step).
#ifndef PENDRO_WEB_ASSETS_H_
#define PENDRO_WEB_ASSETS_H_

#include <string_view>

namespace pendro::web {

std::string_view styleSheet();
std::string_view script();

}  // namespace pendro::web

#endif  // PENDRO_WEB_ASSETS_H_
