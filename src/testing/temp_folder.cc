/*
 * Creates a uniquely named folder and, on destruction, gives the owner access to its directories
 * again before deleting the tree.
 */
#include "testing/temp_folder.h"

#include <stdlib.h>

namespace pendro::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "pendro-test-XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  path_ = made ? fs::path(made) : fs::temp_directory_path();
}

TempDir::~TempDir() {
  // Tests make folders read-only; their owner may open them again.
  std::error_code ec;
  // The root goes first: without read permission it could not be listed.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Links are skipped, as permissions() could follow them out of the folder.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::remove_all(path_, ec);
}

}  // namespace pendro::testing
