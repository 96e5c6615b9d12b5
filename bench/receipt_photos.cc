// receipt_photos: writes receipt photos for the adding benchmark, as a
// phone or a scanner's "scan to folder" delivers them:
//
//   receipt_photos <folder> <count>
//
// writes "<folder>/Beleg NNN.jpg", the receipts of the benchmark's receipt
// set (300 dpi, JPEG quality 85, the resolution in the file). Exit status
// 1 when a file cannot be written, 2 for a usage error.
#include <allheaders.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "receipt_set.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::atoi(argv[2]) <= 0) {
    std::fprintf(stderr, "receipt_photos <folder> <count>\n");
    return 2;
  }
  const std::string folder = argv[1];
  const int count = std::atoi(argv[2]);
  constexpr uint32_t kSeed = 2026;
  for (int i = 0; i < count; ++i) {
    pendro::bench::ScannedReceipt receipt = pendro::bench::makeReceipt(kSeed, i);
    pixSetResolution(receipt.scan.get(), receipt.dpi, receipt.dpi);
    char name[32];
    std::snprintf(name, sizeof name, "/Beleg %03d.jpg", i);
    if (pixWrite((folder + name).c_str(), receipt.scan.get(), IFF_JFIF_JPEG) != 0) {
      std::fprintf(stderr, "%s%s: not written\n", folder.c_str(), name);
      return 1;
    }
  }
  return 0;
}
