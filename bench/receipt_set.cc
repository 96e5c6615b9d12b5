/*
 * Draws synthetic photographs of printed till receipts, together with the text that stands on
 * them. One pseudo-random sequence, started from a seed and the receipt's index, is passed by
 * reference through every step, so adding, removing or reordering a draw changes everything chosen
 * after it. The text is composed first and doubles as the ground truth; it is then rendered as an
 * ink mask, blended onto tinted paper, and the slip is turned and laid on a scanner bed. The ink
 * step also records where each line landed, and the paper step needs those positions to place its
 * coloured areas, so these two cannot be swapped.
 */
#include "receipt_set.h"

#include <allheaders.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string_view>

namespace pendro::bench {

// pixDestroy wants the address of the pointer because it also nulls it; here that is only the
// parameter's own copy.
void ReceiptPixFree::operator()(Pix* pix) const { pixDestroy(&pix); }

namespace {

// Resolution of the finished scan. All pixel measures after the enlargement in inkOf are at this
// resolution.
constexpr double kDpi = 300;
// A thermal printer's dots per inch: the text is drawn on this grid and
// enlarged without smoothing, so that its glyphs are made of coarse dots.
constexpr double kPrinterDpi = 203;
// Lets inkOf choose a font size at which a full line exactly fills the printable width.
constexpr double kMonospaceAdvance = 0.602;  // DejaVu Sans Mono, in em

// Takes over the caller's reference to a Pix that Leptonica has just returned, so no call site has
// to destroy it.
ReceiptImage own(Pix* p) { return ReceiptImage(p); }

// A fixed pseudo-random sequence.
struct Random {
  uint32_t state;
  uint32_t next() {
    // The arithmetic wraps modulo 2^32 by design. The low bits of such a generator repeat after
    // short periods, so the lowest eight are dropped and callers get 24-bit values.
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  // Uses 16 bits, so the result is at least 0 and always below 1.
  double uniform() { return (next() & 0xffff) / 65536.0; }
  double between(double a, double b) { return a + (b - a) * uniform(); }
  // Gives 0 to n - 1; n must be positive, since 0 would divide by zero.
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
  template <typename T, size_t N>
  const T& pick(const std::array<T, N>& a) {
    return a[below(static_cast<int>(N))];
  }
  // Approximates a normal distribution: twelve uniform values have a mean sum of 6 and a variance
  // of 12 * 1/12 = 1, so subtracting 6 gives mean 0 and deviation 1. It costs twelve draws a call
  // and cannot leave the range -6 to 6.
  double normal() {
    double sum = 0;
    for (int i = 0; i < 12; ++i) sum += uniform();
    return sum - 6;
  }
};

// ---- What is printed ----------------------------------------------------------

const std::array<std::string_view, 12> kStores = {
    "Frischmarkt Nord",    "Bäckerei Sonnenkorn", "Drogerie Lindenhof",  "Getränke Quelle",
    "Baumarkt Kellermann", "Bioladen Grünzeug",   "Apotheke am Rathaus", "Kiosk am Bahnhof",
    "Markthalle Weber",    "Feinkost Albrecht",   "Schreibwaren Kiel",   "Gartencenter Moos"};
const std::array<std::string_view, 8> kStreets = {"Lindenstraße", "Hauptstraße", "Am Markt",
                                                  "Bahnhofstr.",  "Gartenweg",   "Mühlenweg",
                                                  "Kirchplatz",   "Schulstraße"};
const std::array<std::string_view, 8> kTowns = {"10115 Berlin",   "20095 Hamburg", "50667 Köln",
                                                "80331 München",  "04109 Leipzig", "28195 Bremen",
                                                "90402 Nürnberg", "24103 Kiel"};
const std::array<std::string_view, 24> kGoods = {
    "Emmentaler Stück", "Vollmilch 3,5%", "Roggenbrot 750g", "Bananen",           "Kaffee Crema",
    "Spülmittel",       "Butter",         "Äpfel Elstar",    "Mineralwasser",     "Tomaten",
    "Haferflocken",     "Zahnpasta",      "Duschgel",        "Schrauben 4x40",    "Blumenerde 20l",
    "Orangensaft",      "Joghurt Natur",  "Nudeln Spirelli", "Kartoffeln 2kg",    "Batterien AA",
    "Brötchen",         "Pfand 0,25",     "Küchenrolle",     "Salami geschnitten"};
const std::array<std::string_view, 4> kTotalLabels = {"SUMME EUR", "zu zahlen", "Gesamt EUR",
                                                      "Summe"};
const std::array<std::string_view, 3> kFooters = {"Vielen Dank für Ihren Einkauf!",
                                                  "Bitte Beleg aufbewahren", "Auf Wiedersehen"};

// Expects an amount that is not negative, since the remainder would otherwise carry a sign of its
// own. 1234 becomes "12,34" and 5 becomes "0,05".
std::string money(long cents) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%ld,%02ld", cents / 100, cents % 100);
  return buffer;
}

// Counts UTF-8 characters by skipping continuation bytes (binary 10xxxxxx), so "ü" takes one
// column although it is two bytes. Alignment by byte length would shift every line with an umlaut.
size_t width(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xc0) != 0x80;
  return n;
}

// `left` and `right` on one line of `columns` characters.
std::string spread(std::string_view left, std::string_view right, size_t columns) {
  // At least two spaces stay between the parts, even if the line then grows beyond `columns`. With
  // 42 columns, "Butter" and "2,49 B" use 12, which leaves a gap of 30.
  size_t used = width(left) + width(right);
  size_t gap = used + 2 <= columns ? columns - used : 2;
  return std::string(left) + std::string(gap, ' ') + std::string(right);
}

// Pads on the left only, rounding down: ten characters in 32 columns get 11 spaces. Text wider
// than the line is returned unpadded.
std::string centred(std::string_view s, size_t columns) {
  size_t w = width(s);
  return std::string(w < columns ? (columns - w) / 2 : 0, ' ') + std::string(s);
}

// Keeps at most `most` characters and drops trailing spaces.
std::string cut(std::string_view s, size_t most) {
  std::string out;
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // The counter moves only on the first byte of a character, so the loop stops between
    // characters and never splits an umlaut. Cutting "Emmentaler Stück" to 11 leaves "Emmentaler",
    // as the space at the end goes too.
    if ((static_cast<unsigned char>(s[i]) & 0xc0) != 0x80 && n++ == most) break;
    out += s[i];
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The text of a slip and, once inkOf has run, its geometry. Until then `tops` is empty and `pitch`
// is 0.
struct Printed {
  std::vector<std::string> lines;  // line 0 is the shop's name, printed large
  // Indices into `lines`. They serve for `tops` as well, because inkOf appends one top per line in
  // the same order.
  int firstItem = 0, totalLine = 0;
  // Where each line was printed: its top, in pixels at 300 dpi, and the
  // distance between two body lines.
  std::vector<double> tops;
  double pitch = 0;
};

// Composes the slip and stores the shop, total and date it chose in `r`. It reads r.widthMm, which
// must be set before the call.
Printed printLines(Receipt& r, Random& random) {
  // inkOf derives the font size from the same 32 and 42 columns; if the two places differed, the
  // text would no longer match the width of the paper.
  const size_t columns = r.widthMm == 58 ? 32 : 42;
  Printed p;
  auto& out = p.lines;
  r.store = std::string(random.pick(kStores));
  out.push_back(r.store);
  out.push_back(centred(
      std::string(random.pick(kStreets)) + " " + std::to_string(1 + random.below(120)), columns));
  out.push_back(centred(random.pick(kTowns), columns));
  char phone[40];
  std::snprintf(phone, sizeof phone, "Tel. 0%d/%06d", 30 + random.below(900),
                random.below(1000000));
  out.push_back(centred(phone, columns));
  out.push_back("");
  out.push_back(spread("", "EUR", columns));

  // Items: the name with the amount on the right and the tax letter; a
  // quantity either on a line of its own or inline as a second column.
  const bool inlineQuantity = random.uniform() < 0.5;
  const int count = 4 + random.below(7);
  long total = 0, taxedA = 0, taxedB = 0;
  p.firstItem = static_cast<int>(out.size());
  for (int i = 0; i < count; ++i) {
    std::string name(random.pick(kGoods));
    // Prices run from 0,29 to 19,98; about a quarter of the items are bought two to four times.
    long price = 29 + random.below(1970);
    int quantity = random.uniform() < 0.25 ? 2 + random.below(3) : 1;
    long amount = price * quantity;
    char tax = random.uniform() < 0.7 ? 'B' : 'A';
    (tax == 'A' ? taxedA : taxedB) += amount;
    total += amount;
    std::string right = money(amount) + " " + tax;
    if (quantity > 1 && inlineQuantity) {
      std::string middle = money(price) + " x " + std::to_string(quantity);
      // The 4 covers the two spaces before the quantity and the two that spread keeps before the
      // amount. In the tightest case, 32 columns with "79,92 B" and "19,98 x 4", 32 - 7 - 9 - 4
      // leaves 12 characters for the name, so the unsigned subtraction cannot wrap.
      size_t room = columns - width(right) - width(middle) - 4;
      out.push_back(spread(cut(name, room) + "  " + middle, right, columns));
    } else {
      out.push_back(spread(cut(name, columns - width(right) - 2), right, columns));
      // With the separate layout the quantity goes below its item, and the item's own line already
      // shows the multiplied amount.
      if (quantity > 1) out.push_back("  " + std::to_string(quantity) + " x " + money(price));
    }
  }
  out.push_back(std::string(columns, '-'));
  // Taken before the total is appended, so it is the index of that line.
  p.totalLine = static_cast<int>(out.size());
  r.total = money(total);
  out.push_back(spread(random.pick(kTotalLabels), r.total, columns));
  out.push_back(std::string(columns, '='));
  if (random.uniform() < 0.5) {
    // Cash is the next multiple of 5 euros strictly above the total: 23,45 is paid with 25,00 and
    // gives 1,55 back, and an even 20,00 is also paid with 25,00. The change is therefore never
    // zero.
    long given = (total / 500 + 1) * 500;
    out.push_back(spread("Bar", money(given), columns));
    out.push_back(spread("Rückgeld", money(given - total), columns));
  } else {
    out.push_back(spread(random.uniform() < 0.5 ? "Girocard" : "EC-Karte", money(total), columns));
  }
  out.push_back("");
  // Taxes: the gross amounts hold 19 % (A) and 7 % (B).
  auto taxLine = [&](char letter, int percent, long gross) {
    // Only the net amount is rounded; the tax is printed as the difference, so net and tax always
    // add up to the gross. For 2,50 at 7 % the net is 2,34 and the tax 0,16.
    long net = std::lround(gross * 100.0 / (100 + percent));
    char line[80];
    std::snprintf(line, sizeof line, "%c %2d%%  %8s %7s %8s", letter, percent, money(net).c_str(),
                  money(gross - net).c_str(), money(gross).c_str());
    return std::string(line);
  };
  out.push_back("MwSt     Netto    MwSt   Brutto");
  // A tax letter that no item carries gets no row.
  if (taxedA) out.push_back(taxLine('A', 19, taxedA));
  if (taxedB) out.push_back(taxLine('B', 7, taxedB));
  out.push_back("");

  r.year = 2024 + random.below(2);
  r.month = 1 + random.below(12);
  // Stopping at 28 keeps the day valid in every month, February included.
  r.day = 1 + random.below(28);
  const int hour = 8 + random.below(12), minute = random.below(60);
  char date[80];
  // The three layouts print the same stored date, so r.day, r.month and r.year hold whichever is
  // chosen, also where the year has only two digits.
  switch (random.below(3)) {
    case 0:
      std::snprintf(date, sizeof date, "Datum: %02d.%02d.%04d  Uhrzeit: %02d:%02d", r.day, r.month,
                    r.year, hour, minute);
      break;
    case 1:
      std::snprintf(date, sizeof date, "%02d.%02d.%02d %02d:%02d  Bon %04d", r.day, r.month,
                    r.year % 100, hour, minute, random.below(10000));
      break;
    default:
      std::snprintf(date, sizeof date, "%02d.%02d.%04d %02d:%02d  Kasse %d", r.day, r.month, r.year,
                    hour, minute, 1 + random.below(6));
      break;
  }
  out.push_back(date);
  out.push_back(centred(random.pick(kFooters), columns));
  return p;
}

// ---- How it is printed ----------------------------------------------------------

struct Faults {
  // describe uses the enumerator's value as an index into kBedNames, so both lists must keep the
  // same order.
  enum class Bed { greyWhole, darkWhole, greyNear, darkNear, lid } bed;
  double fade = 1;  // ink strength, 1 = fresh print
  bool advert = false, logo = false, crease = false, dropout = false;
  double degrees = 0;
};

// Everything but the angle follows from the index, with different divisors so that the faults
// combine in changing ways. Index 7 gets bed 7 / 2 = 3 (greyNear), fade 7 / 3 = 2 (0.8), a logo as
// 7 % 3 is 1, and neither advert, crease nor dropout.
Faults faultsFor(int index, Random& random) {
  Faults f;
  static constexpr Faults::Bed kBeds[] = {Faults::Bed::greyWhole, Faults::Bed::darkNear,
                                          Faults::Bed::darkWhole, Faults::Bed::greyNear,
                                          Faults::Bed::lid};
  // Even and odd indices are different paper widths (see makeReceipt); halving the index gives
  // both widths each bed in turn.
  f.bed = kBeds[(index / 2) % std::size(kBeds)];
  static constexpr double kFades[] = {1.0, 0.55, 0.8, 0.4};
  f.fade = kFades[(index / 3) % std::size(kFades)];
  f.advert = index % 4 != 3;
  f.logo = index % 3 != 2;
  f.crease = index % 5 < 2;
  f.dropout = index % 7 == 4;
  // Between half a degree and four degrees either way, so no slip lies perfectly straight.
  f.degrees = (random.uniform() < 0.5 ? -1 : 1) * random.between(0.5, 4);
  return f;
}

std::string describe(const Faults& f, int widthMm) {
  static constexpr const char* kBedNames[] = {"whole grey bed", "whole dark bed", "grey bed edge",
                                              "dark bed edge", "white lid"};
  std::string s = std::to_string(widthMm) + " mm, " + kBedNames[static_cast<int>(f.bed)];
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, ", turned %.1f°, ink %.0f %%", f.degrees, f.fade * 100);
  s += buffer;
  if (f.advert) s += ", advert";
  if (f.logo) s += ", logo";
  if (f.crease) s += ", crease";
  if (f.dropout) s += ", dot gap";
  return s;
}

struct Surface {
  // Declared before `cr` because members are initialised in this order and the context is created
  // from the surface.
  cairo_surface_t* surface;
  cairo_t* cr;
  Surface(cairo_format_t format, int w, int h)
      : surface(cairo_image_surface_create(format, w, h)), cr(cairo_create(surface)) {}
  // Releases the context first, then the surface it draws on.
  ~Surface() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
};

// The text as ink coverage (8 bit, 255 = full ink) at 300 dpi: drawn on
// the printer's grid without smoothing, then enlarged dot by dot.
ReceiptImage inkOf(Printed& p, int widthMm) {
  const double scale = kPrinterDpi / kDpi;
  const int paperDots = static_cast<int>(widthMm / 25.4 * kPrinterDpi);
  // The margins take 10 mm of a 58 mm slip and 8 mm of an 80 mm one. For 80 mm, 72 mm of print
  // make 575 dots, and 575 / (42 * 0.602) gives an em of about 22.7 dots.
  const int printable = static_cast<int>((widthMm - (widthMm == 58 ? 10 : 8)) / 25.4 * kPrinterDpi);
  const size_t columns = widthMm == 58 ? 32 : 42;
  const double em = printable / (columns * kMonospaceAdvance);
  const double pitch = 1.3 * em;
  const int left = (paperDots - printable) / 2;
  // 40 dots above and 80 below the text. The heading advances 1.9 em instead of 1.3, and the one
  // extra pitch makes up for that.
  const int dotsHigh = static_cast<int>(40 + pitch * (p.lines.size() + 1) + 80);
  // Dividing by `scale` turns printer dots into pixels of the enlarged image, the unit paperOf
  // works in.
  p.pitch = pitch / scale;

  // An alpha-only surface: what is drawn leaves its coverage, which is exactly the ink mask
  // wanted.
  Surface s(CAIRO_FORMAT_A8, paperDots, dotsHigh);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
  PangoLayout* layout = pango_cairo_create_layout(s.cr);
  pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
  pango_layout_context_changed(layout);
  double y = 40;
  for (size_t i = 0; i < p.lines.size(); ++i) {
    const bool heading = i == 0;
    PangoFontDescription* font =
        pango_font_description_from_string(heading ? "DejaVu Sans Mono Bold" : "DejaVu Sans Mono");
    const double size = heading ? 1.6 * em : em;
    // An absolute size is in device units, so the glyphs fit the dot grid whatever resolution
    // Pango assumes for points.
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, p.lines[i].c_str(), -1);
    int textWidth = 0, textHeight = 0;
    pango_layout_get_pixel_size(layout, &textWidth, &textHeight);
    // Only the heading is centred by its measured width; the other lines already carry their
    // padding as spaces.
    double x = heading ? (paperDots - textWidth) / 2.0 : left;
    p.tops.push_back(y / scale);
    cairo_move_to(s.cr, std::round(x), std::round(y));
    pango_cairo_show_layout(s.cr, layout);
    y += heading ? 1.9 * em : pitch;
  }
  g_object_unref(layout);
  cairo_font_options_destroy(options);
  // Cairo may hold back drawing, so it must be flushed before its pixels are read directly.
  cairo_surface_flush(s.surface);

  ReceiptImage dots = own(pixCreate(paperDots, dotsHigh, 8));
  const unsigned char* data = cairo_image_surface_get_data(s.surface);
  const int stride = cairo_image_surface_get_stride(s.surface);
  for (int r = 0; r < dotsHigh; ++r) {
    l_uint32* line = pixGetData(dots.get()) + r * pixGetWpl(dots.get());
    // Leptonica packs bytes into 32-bit words in its own order; the macro takes care of it, where
    // a plain copy of the row would swap pixels on a little-endian machine.
    for (int c = 0; c < paperDots; ++c) SET_DATA_BYTE(line, c, data[r * stride + c]);
  }
  // Sampling picks existing dots without blending. At a factor of about 1.48, some dots become one
  // pixel wide and others two.
  return own(
      pixScaleBySampling(dots.get(), static_cast<float>(1 / scale), static_cast<float>(1 / scale)));
}

// The paper with what was pre-printed on it in colour: an advert block
// behind the right half of some rows, a logo behind the shop's name.
ReceiptImage paperOf(const Printed& p, const Faults& f, int widthPx, int heightPx, Random& random) {
  Surface s(CAIRO_FORMAT_RGB24, widthPx, heightPx);
  // Slightly less blue than red and green gives the paper a faintly warm tone.
  const double tint = random.between(0.93, 0.98);
  cairo_set_source_rgb(s.cr, tint, tint, tint - 0.02);
  cairo_paint(s.cr);
  const double rowHeight = p.pitch;
  static constexpr std::array<std::array<double, 3>, 4> kAdverts = {
      {{0.96, 0.68, 0.78}, {0.98, 0.88, 0.35}, {0.60, 0.80, 0.95}, {0.70, 0.90, 0.65}}};
  if (f.advert) {
    const auto& c = random.pick(kAdverts);
    // From somewhere among the items to a little past the total.
    int first = p.firstItem + random.below(std::max(1, p.totalLine - p.firstItem - 1));
    // The block starts at least two lines above the total and ends one to three lines after it, so
    // the total is always printed on colour.
    int last = p.totalLine + 1 + random.below(3);
    double x = widthPx * random.between(0.42, 0.58);
    double top = p.tops[first] - 0.2 * rowHeight;
    double bottom = p.tops[std::min<size_t>(last, p.tops.size() - 1)] + 1.2 * rowHeight;
    cairo_set_source_rgb(s.cr, c[0], c[1], c[2]);
    cairo_rectangle(s.cr, x, top, widthPx - x, bottom - top);
    cairo_fill(s.cr);
    // A pattern of a deeper shade inside the block.
    cairo_set_source_rgb(s.cr, c[0] * 0.85, c[1] * 0.85, c[2] * 0.85);
    // Only the centres are kept inside the block; a circle may reach over its edge.
    for (int k = 0; k < 4; ++k) {
      cairo_arc(s.cr, random.between(x, widthPx), random.between(top, bottom),
                random.between(0.4, 1.2) * rowHeight, 0, 2 * std::numbers::pi);
      cairo_fill(s.cr);
    }
  }
  if (f.logo) {
    static constexpr std::array<std::array<double, 3>, 4> kLogos = {
        {{0.85, 0.15, 0.15}, {0.15, 0.35, 0.80}, {0.15, 0.60, 0.25}, {0.95, 0.55, 0.10}}};
    const auto& c = random.pick(kLogos);
    cairo_set_source_rgb(s.cr, c[0], c[1], c[2]);
    // The centre lies one body line below the top of the shop's name, so the disc sits behind the
    // large heading.
    double cx = widthPx * random.between(0.15, 0.85), cy = p.tops[0] + rowHeight;
    cairo_arc(s.cr, cx, cy, 1.4 * rowHeight, 0, 2 * std::numbers::pi);
    cairo_fill(s.cr);
  }
  cairo_surface_flush(s.surface);
  ReceiptImage out = own(pixCreate(widthPx, heightPx, 32));
  const unsigned char* data = cairo_image_surface_get_data(s.surface);
  const int stride = cairo_image_surface_get_stride(s.surface);
  for (int r = 0; r < heightPx; ++r) {
    // Cairo keeps red in bits 16 to 23 of a native word, Leptonica in the top byte, so each pixel
    // is taken apart and composed anew.
    const uint32_t* from = reinterpret_cast<const uint32_t*>(data + r * stride);
    l_uint32* line = pixGetData(out.get()) + r * pixGetWpl(out.get());
    for (int c = 0; c < widthPx; ++c) {
      uint32_t v = from[c];
      composeRGBPixel((v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff, line + c);
    }
  }
  return out;
}

// Ink laid on the paper: faded, stronger in some places than in others,
// with a gap where a dot of the printing head has failed; then the
// shadow of a crease across the slip.
void printInk(Pix* paper, Pix* ink, const Faults& f, Random& random) {
  const int w = std::min(pixGetWidth(paper), pixGetWidth(ink));
  const int h = std::min(pixGetHeight(paper), pixGetHeight(ink));
  const double phaseY = random.between(0, 6.28), phaseX = random.between(0, 6.28);
  const double waveY = random.between(300, 900), waveX = random.between(200, 600);
  const double unevenness = f.fade < 1 ? 0.35 : 0.1;
  // This position and the crease's are drawn even when the fault is off, so switching dropout or
  // crease in faultsFor leaves the later draws of onBed as they were.
  const int gapX = random.below(w);
  const double creaseY = random.between(0.3, 0.8) * h, creaseSlope = random.between(-0.05, 0.05);
  for (int y = 0; y < h; ++y) {
    l_uint32* line = pixGetData(paper) + y * pixGetWpl(paper);
    l_uint32* inkLine = pixGetData(ink) + y * pixGetWpl(ink);
    for (int x = 0; x < w; ++x) {
      // The bracket with the sines runs from 0 to 1, so the strength stays between fade * (1 -
      // unevenness) and fade: 0.26 to 0.4 for the faintest print.
      double strength = f.fade * (1 - unevenness * (0.5 + 0.25 * std::sin(y / waveY + phaseY) +
                                                    0.25 * std::sin(x / waveX + phaseX)));
      // Five pixel columns, from gapX - 2 to gapX + 2, keep 15 % of their ink over the full
      // height.
      if (f.dropout && std::abs(x - gapX) < 3) strength *= 0.15;
      double a = GET_DATA_BYTE(inkLine, x) / 255.0 * std::clamp(strength, 0.0, 1.0);
      double light = 1;
      if (f.crease) {
        double d = y - (creaseY + creaseSlope * x);
        // Below the fold a shadow of up to 22 % fades out, above it a highlight of up to 4 %. At
        // 14 pixels below, 0.22 / e is left, a light of about 0.92.
        light = d >= 0 ? 1 - 0.22 * std::exp(-(d / 14) * (d / 14))
                       : 1 + 0.04 * std::exp(-(d / 6) * (d / 6));
      }
      l_int32 r, g, b;
      extractRGBValues(line[x], &r, &g, &b);
      auto mix = [&](int c, int inkLevel) {
        // Blends paper and ink by coverage, then applies the light to both. Paper of 240 at half
        // coverage gives 120 + 17.5, stored as 137. The highlight can push bright paper past 255,
        // hence the clamp.
        return std::clamp(static_cast<int>((c * (1 - a) + inkLevel * a) * light), 0, 255);
      };
      composeRGBPixel(mix(r, 35), mix(g, 35), mix(b, 45), line + x);
    }
  }
}

// The slip turned and laid on the scanner bed; the scan shows the bed
// around it, and where the bed ends its dark frame.
ReceiptImage onBed(Pix* paper, const Faults& f, Random& random) {
  const float radians = static_cast<float>(f.degrees * std::numbers::pi / 180);
  // A width and height of 0 keep the canvas at the paper's size; the areas the turn leaves empty
  // are filled with black.
  ReceiptImage turned = own(pixRotate(paper, radians, L_ROTATE_AREA_MAP, L_BRING_IN_BLACK, 0, 0));
  // A full white sheet turned in the same way marks where the paper lies. Without it the black
  // filler could not be told from dark print.
  ReceiptImage mask = own(pixCreate(pixGetWidth(paper), pixGetHeight(paper), 8));
  pixSetAllArbitrary(mask.get(), 255);
  mask = own(pixRotate(mask.get(), radians, L_ROTATE_AREA_MAP, L_BRING_IN_BLACK, 0, 0));
  const int pw = pixGetWidth(turned.get()), ph = pixGetHeight(turned.get());

  // A whole bed is at least 2550 pixels wide (8.5 inches) and grows for a larger slip; otherwise
  // the scan ends 80 to 300 pixels beyond the slip in each direction.
  const bool whole = f.bed == Faults::Bed::greyWhole || f.bed == Faults::Bed::darkWhole;
  int w, h;
  if (whole) {
    w = std::max(static_cast<int>(8.5 * kDpi), pw + 200);
    h = std::max(static_cast<int>(11.7 * kDpi), ph + 200);
  } else {
    w = pw + static_cast<int>(random.between(80, 300));
    h = ph + static_cast<int>(random.between(80, 300));
  }
  // Stays in force for the white lid only; the grey and dark beds replace it.
  int bed = 235;
  if (f.bed == Faults::Bed::greyWhole || f.bed == Faults::Bed::greyNear) {
    bed = static_cast<int>(random.between(140, 185));
  } else if (f.bed == Faults::Bed::darkWhole || f.bed == Faults::Bed::darkNear) {
    bed = static_cast<int>(random.between(25, 60));
  }
  ReceiptImage scan = own(pixCreate(w, h, 32));
  // Taking 20 to 80 % of the free space keeps the slip wholly inside the scan, with some bed on
  // every side.
  const int ox = static_cast<int>(random.between(0.2, 0.8) * (w - pw));
  const int oy = static_cast<int>(random.between(0.2, 0.8) * (h - ph));
  // The bed's frame: a dark band along one or two edges of the scan.
  const int frame = f.bed == Faults::Bed::lid ? 0 : static_cast<int>(random.between(15, 45));
  // The left edge always has the band and the top edge in half of the cases. With the lid the band
  // is 0 wide, so this has no effect there.
  const bool frameTop = random.uniform() < 0.5;
  for (int y = 0; y < h; ++y) {
    l_uint32* line = pixGetData(scan.get()) + y * pixGetWpl(scan.get());
    for (int x = 0; x < w; ++x) {
      int v = bed;
      if (x < frame || (frameTop && y < frame)) v = 12;
      int r = v, g = v, b = v + 3;
      const int px = x - ox, py = y - oy;
      if (px >= 0 && py >= 0 && px < pw && py < ph) {
        // Weight of the paper against the bed: 1 inside the slip, 0 outside, and in between along
        // its turned edge.
        double a = GET_DATA_BYTE(pixGetData(mask.get()) + py * pixGetWpl(mask.get()), px) / 255.0;
        l_int32 pr, pg, pb;
        extractRGBValues(*(pixGetData(turned.get()) + py * pixGetWpl(turned.get()) + px), &pr, &pg,
                         &pb);
        r = static_cast<int>(r * (1 - a) + pr * a);
        g = static_cast<int>(g * (1 - a) + pg * a);
        b = static_cast<int>(b * (1 - a) + pb * a);
      }
      // One value for all three channels, so the grain varies in brightness and not in colour.
      const int noise = static_cast<int>(3 * random.normal());
      composeRGBPixel(std::clamp(r + noise, 0, 255), std::clamp(g + noise, 0, 255),
                      std::clamp(b + noise, 0, 255), line + x);
    }
  }
  return scan;
}

}  // namespace

// Starts a generator of its own for each call, so a receipt does not depend on which others were
// made before it.
ScannedReceipt makeReceipt(uint32_t seed, int index) {
  Random random{seed * 7919u + static_cast<uint32_t>(index) * 104729u};
  // Discards the first outputs, so that the simple start value is mixed before it decides
  // anything.
  for (int i = 0; i < 5; ++i) random.next();
  ScannedReceipt out;
  Receipt& r = out.receipt;
  r.widthMm = index % 2 == 0 ? 80 : 58;
  Printed printed = printLines(r, random);
  // The truth keeps the padding, the rules and the blank lines as printed.
  for (const std::string& line : printed.lines) r.truth += line + "\n";
  Faults faults = faultsFor(index, random);
  r.faults = describe(faults, r.widthMm);
  char name[32];
  std::snprintf(name, sizeof name, "r%02d-%dmm", index, r.widthMm);
  r.name = name;

  ReceiptImage ink = inkOf(printed, r.widthMm);
  const int widthPx = pixGetWidth(ink.get());
  const int height = pixGetHeight(ink.get());
  ReceiptImage paper = paperOf(printed, faults, widthPx, height, random);
  // Changes the paper in place; the ink mask is only read.
  printInk(paper.get(), ink.get(), faults, random);
  out.scan = onBed(paper.get(), faults, random);
  out.dpi = static_cast<int>(kDpi);
  return out;
}

}  // namespace pendro::bench
