// A set of till receipts made the way real receipt scans fail, each with
// its true text and fields: printed at 300 dpi in a monospaced font as a
// thermal printer prints (coarse dots), 58 or 80 mm wide, with coloured
// adverts and logos pre-printed behind part of the text, faded and
// unevenly printed, with a crease's shadow, turned by a few degrees and
// lying on a grey or dark scanner bed whose edge is in view. The set is
// made from a fixed seed, so every run makes the same pages.
//
// Built with pango/cairo (text and colour) and leptonica (turning,
// noise). Not thread-safe while a receipt is drawn (fontconfig is set up
// on first use); the receipts themselves are plain values.
#ifndef PENDRO_BENCH_RECEIPT_SET_H_
#define PENDRO_BENCH_RECEIPT_SET_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct Pix;

namespace pendro::bench {

struct ReceiptPixFree {
  void operator()(Pix* pix) const;
};
using ReceiptImage = std::unique_ptr<Pix, ReceiptPixFree>;

// What was printed and how the scan was spoilt.
struct Receipt {
  std::string name;                  // e.g. "r07-80mm-dark-bed"
  std::string truth;                 // the printed text, one printed line a line
  std::string store;                 // the shop's name as printed at the top
  std::string total;                 // the amount to pay, e.g. "23,45"
  int year = 0, month = 0, day = 0;  // the date printed on the slip
  int widthMm = 80;
  std::string faults;  // the faults of this scan, in words
};

// A receipt and its scan: 32-bit RGB at `dpi` dots per inch.
struct ScannedReceipt {
  Receipt receipt;
  ReceiptImage scan;
  int dpi = 300;
};

// The `index`th receipt of the set made from `seed`; the faults rotate
// through the set, so that every fault meets both paper widths.
ScannedReceipt makeReceipt(uint32_t seed, int index);

}  // namespace pendro::bench

#endif  // PENDRO_BENCH_RECEIPT_SET_H_
