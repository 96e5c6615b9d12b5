// The secrets of the web server: the access token printed at the start and
// the session and form tokens made from it, and the file that keeps the
// access token for the user alone.
#ifndef PENDRO_WEB_SECRETS_H_
#define PENDRO_WEB_SECRETS_H_

#include <filesystem>
#include <string>
#include <string_view>

namespace pendro::web {

// 128 random bits from the system's generator as 32 lower-case hex digits.
// Throws std::runtime_error when the generator fails.
std::string randomSecret();

// Compares two secrets in a time that does not depend on where they differ.
bool sameSecret(std::string_view a, std::string_view b);

// Writes `secret` and a line feed to `file`, readable and writable by the
// user alone (0600), creating its folder (0700) where missing; an older
// file is replaced whole. Throws std::filesystem::filesystem_error.
void writeSecretFile(const std::filesystem::path& file, const std::string& secret);

}  // namespace pendro::web

#endif  // PENDRO_WEB_SECRETS_H_
