// Whether a scanned page is blank: the backside of a sheet scanned on both
// sides. The scanner's dark edge is cut off, the paper's own shade taken
// as white, faint marks (ink showing through from the other side, the
// paper's grain) left out by a threshold at half the paper's brightness,
// and specks smaller than half a millimetre (dust, noise) removed; what
// ink remains is measured as a share of the page.
//
// Pure; callable from any thread.
#ifndef PENDRO_PLATFORM_BLANK_PAGE_H_
#define PENDRO_PLATFORM_BLANK_PAGE_H_

struct Pix;

namespace pendro {

// Below this share of ink a page is blank. A single short line of printed
// text covers about three times as much of an A4 page.
inline constexpr double kBlankInkShare = 0.0001;

// The share of the page (0 to 1) that ink covers, measured as above. The
// page may be of any depth; `dpi` 0 takes the image's own resolution, or
// 300 when it has none.
double inkShare(Pix* page, int dpi = 0);

inline bool isBlankPage(Pix* page, int dpi = 0) { return inkShare(page, dpi) < kBlankInkShare; }

}  // namespace pendro

#endif  // PENDRO_PLATFORM_BLANK_PAGE_H_
