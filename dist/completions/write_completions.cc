// Writes the shell completions of both programs from their command tables,
// as the build installs them:
//
//   write_completions <folder>
//     <folder>/bash/pendro, bash/pendro-cli      bash-completion's completions
//     <folder>/zsh/_pendro, zsh/_pendro-cli      zsh's vendor completions
//     <folder>/fish/pendro.fish, pendro-cli.fish fish's vendor completions
//
// Exit status 0, or 1 with a German sentence when a file cannot be written.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "cli/cli.h"
#include "commandline/completion_script.h"
#include "host/host.h"

namespace {

using pendro::commandline::Shell;

bool write(const std::filesystem::path& file, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (out) return true;
  std::cerr << "Die Datei " << file.string() << " lie\u00df sich nicht schreiben.\n";
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "Aufruf: write_completions <ordner>\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const pendro::commandline::Program* programs[] = {&pendro::host::program(),
                                                    &pendro::cli::program()};
  bool ok = true;
  for (const pendro::commandline::Program* p : programs) {
    ok &= write(folder / "bash" / p->name, completionScript(*p, Shell::bash));
    ok &= write(folder / "zsh" / ("_" + p->name), completionScript(*p, Shell::zsh));
    ok &= write(folder / "fish" / (p->name + ".fish"), completionScript(*p, Shell::fish));
  }
  return ok ? 0 : 1;
}
