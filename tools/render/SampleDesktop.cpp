/*
 * Paints a fixed desktop picture in code: a gradient wallpaper with hills, icons, three windows
 * and a taskbar. DrawSampleDesktop makes the image and DesktopArtist paints it back to front, so
 * the order of calls in Draw decides what covers what. DesktopArtist turns design lengths and
 * fractions into pixels, while Painter draws the shapes and clips them, which lets callers pass
 * rectangles that reach over the edge. No clock, file or outside random source is read, so a given
 * size yields the same picture on each run.
 */
#include "SampleDesktop.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace rupomo::render {
namespace {

constexpr double kPi = 3.14159265358979323846;

// 5 x 7 capitals, digits and a little punctuation; bit 4 is the left column.
struct Glyph {
  char Letter;
  // Rows run from top to bottom and use the low five bits. In 'T' the first row, 0b11111, is the
  // bar, and 0b00100, the middle column, follows six times.
  std::array<std::uint8_t, 7> Rows;
};
constexpr Glyph kFont[] = {
    {'A', {0b01110, 0b10001, 0b10001, 0b11111, 0b10001, 0b10001, 0b10001}},
    {'B', {0b11110, 0b10001, 0b10001, 0b11110, 0b10001, 0b10001, 0b11110}},
    {'C', {0b01110, 0b10001, 0b10000, 0b10000, 0b10000, 0b10001, 0b01110}},
    {'D', {0b11110, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b11110}},
    {'E', {0b11111, 0b10000, 0b10000, 0b11110, 0b10000, 0b10000, 0b11111}},
    {'F', {0b11111, 0b10000, 0b10000, 0b11110, 0b10000, 0b10000, 0b10000}},
    {'G', {0b01110, 0b10001, 0b10000, 0b10111, 0b10001, 0b10001, 0b01111}},
    {'H', {0b10001, 0b10001, 0b10001, 0b11111, 0b10001, 0b10001, 0b10001}},
    {'I', {0b01110, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110}},
    {'J', {0b00111, 0b00010, 0b00010, 0b00010, 0b00010, 0b10010, 0b01100}},
    {'K', {0b10001, 0b10010, 0b10100, 0b11000, 0b10100, 0b10010, 0b10001}},
    {'L', {0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b11111}},
    {'M', {0b10001, 0b11011, 0b10101, 0b10101, 0b10001, 0b10001, 0b10001}},
    {'N', {0b10001, 0b10001, 0b11001, 0b10101, 0b10011, 0b10001, 0b10001}},
    {'O', {0b01110, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01110}},
    {'P', {0b11110, 0b10001, 0b10001, 0b11110, 0b10000, 0b10000, 0b10000}},
    {'Q', {0b01110, 0b10001, 0b10001, 0b10001, 0b10101, 0b10010, 0b01101}},
    {'R', {0b11110, 0b10001, 0b10001, 0b11110, 0b10100, 0b10010, 0b10001}},
    {'S', {0b01111, 0b10000, 0b10000, 0b01110, 0b00001, 0b00001, 0b11110}},
    {'T', {0b11111, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100}},
    {'U', {0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01110}},
    {'V', {0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01010, 0b00100}},
    {'W', {0b10001, 0b10001, 0b10001, 0b10101, 0b10101, 0b10101, 0b01010}},
    {'X', {0b10001, 0b10001, 0b01010, 0b00100, 0b01010, 0b10001, 0b10001}},
    {'Y', {0b10001, 0b10001, 0b01010, 0b00100, 0b00100, 0b00100, 0b00100}},
    {'Z', {0b11111, 0b00001, 0b00010, 0b00100, 0b01000, 0b10000, 0b11111}},
    {'0', {0b01110, 0b10001, 0b10011, 0b10101, 0b11001, 0b10001, 0b01110}},
    {'1', {0b00100, 0b01100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110}},
    {'2', {0b01110, 0b10001, 0b00001, 0b00010, 0b00100, 0b01000, 0b11111}},
    {'3', {0b11111, 0b00010, 0b00100, 0b00010, 0b00001, 0b10001, 0b01110}},
    {'4', {0b00010, 0b00110, 0b01010, 0b10010, 0b11111, 0b00010, 0b00010}},
    {'5', {0b11111, 0b10000, 0b11110, 0b00001, 0b00001, 0b10001, 0b01110}},
    {'6', {0b00110, 0b01000, 0b10000, 0b11110, 0b10001, 0b10001, 0b01110}},
    {'7', {0b11111, 0b00001, 0b00010, 0b00100, 0b01000, 0b01000, 0b01000}},
    {'8', {0b01110, 0b10001, 0b10001, 0b01110, 0b10001, 0b10001, 0b01110}},
    {'9', {0b01110, 0b10001, 0b10001, 0b01111, 0b00001, 0b00010, 0b01100}},
    {':', {0b00000, 0b01100, 0b01100, 0b00000, 0b01100, 0b01100, 0b00000}},
    {'.', {0b00000, 0b00000, 0b00000, 0b00000, 0b00000, 0b01100, 0b01100}},
    {'-', {0b00000, 0b00000, 0b00000, 0b11111, 0b00000, 0b00000, 0b00000}},
};

// Small letters borrow the capitals' shapes. Null means the font lacks the character, a space
// among them, and Text then leaves a gap.
const Glyph* FindGlyph(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  for (const Glyph& glyph : kFont) {
    if (glyph.Letter == letter) return &glyph;
  }
  return nullptr;
}

// Blends channel by channel, from `a` at t = 0 to `b` at t = 1; outside that range a channel could
// leave 0 to 255. The difference is taken in double because it would wrap in unsigned arithmetic
// when `b` is darker: 200 towards 0 at 0.4 gives 120.
std::uint32_t Mix(std::uint32_t a, std::uint32_t b, double t) {
  auto channel = [t](std::uint32_t x, std::uint32_t y) {
    return static_cast<std::uint32_t>(std::lround(static_cast<double>(x) + (static_cast<double>(y) - x) * t));
  };
  return Rgb(channel(RedOf(a), RedOf(b)), channel(GreenOf(a), GreenOf(b)), channel(BlueOf(a), BlueOf(b)));
}

// Drawing in desktop pixels, everything clipped to the picture.
class Painter {
 public:
  explicit Painter(Image& image) : image_(image) {}

  // Right and bottom are exclusive, so rectangles that share an edge do not overlap, and one with
  // right <= left paints nothing.
  void Fill(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, std::uint32_t colour) {
    Each(left, top, right, bottom, [colour](std::uint32_t& pixel) { pixel = colour; });
  }
  // Darkens towards black by `amount` (0 to 1): shadows.
  void Shade(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, double amount) {
    // Works on what is already painted, so it must follow the things it darkens: 200 at an amount
    // of 0.35 becomes 130.
    Each(left, top, right, bottom, [amount](std::uint32_t& pixel) { pixel = Mix(pixel, 0, amount); });
  }
  void Frame(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, std::int32_t thickness,
             std::uint32_t colour) {
    Fill(left, top, right, top + thickness, colour);
    Fill(left, bottom - thickness, right, bottom, colour);
    Fill(left, top, left + thickness, bottom, colour);
    Fill(right - thickness, top, right, bottom, colour);
  }
  void VerticalGradient(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                        std::uint32_t from, std::uint32_t to) {
    for (std::int32_t y = top; y < bottom; ++y) {
      // Dividing by the height less one makes the last row exactly `to`: five rows get 0, 0.25,
      // 0.5, 0.75 and 1. A single row would divide by zero, so it takes `from`.
      double t = bottom - top > 1 ? static_cast<double>(y - top) / (bottom - top - 1) : 0.0;
      Fill(left, y, right, y + 1, Mix(from, to, t));
    }
  }
  // Paints one strip per row, its half width taken from the circle's equation at the middle of the
  // row. With centre (10, 10) and radius 2, row 8 has dy = -1.5 and half = 1.32, which fills
  // columns 9 and 10; row 9 fills 8 to 11.
  void Disc(double centreX, double centreY, double radius, std::uint32_t colour) {
    auto top = static_cast<std::int32_t>(std::floor(centreY - radius));
    auto bottom = static_cast<std::int32_t>(std::ceil(centreY + radius));
    for (std::int32_t y = top; y <= bottom; ++y) {
      double dy = y + 0.5 - centreY;
      // The outermost rows of the loop can lie beyond the circle, where the square root would be
      // of a negative number.
      if (std::fabs(dy) > radius) continue;
      double half = std::sqrt(radius * radius - dy * dy);
      Fill(static_cast<std::int32_t>(std::lround(centreX - half)), y,
           static_cast<std::int32_t>(std::lround(centreX + half)), y + 1, colour);
    }
  }
  // A triangle standing on its base line `baseY`, peak at (peakX, peakY).
  void Peak(double peakX, double peakY, double halfBase, double baseY, std::uint32_t colour) {
    // The base row itself is left out. The loop is entered just when the base lies below the peak,
    // so the division in it cannot be by zero.
    for (auto y = static_cast<std::int32_t>(peakY); y < static_cast<std::int32_t>(baseY); ++y) {
      double t = (y - peakY) / (baseY - peakY);
      // The extra pixel on the right keeps the tip visible, where t is 0 and both sides meet.
      Fill(static_cast<std::int32_t>(std::lround(peakX - halfBase * t)), y,
           static_cast<std::int32_t>(std::lround(peakX + halfBase * t)) + 1, y + 1, colour);
    }
  }
  // Text in the 5 x 7 font, each font pixel `scale` pixels square.
  // Returns the width drawn.
  std::int32_t Text(std::int32_t x, std::int32_t y, std::int32_t scale, std::uint32_t colour,
                    const std::string& text) {
    std::int32_t start = x;
    for (char letter : text) {
      if (const Glyph* glyph = FindGlyph(letter)) {
        for (std::int32_t row = 0; row < 7; ++row) {
          for (std::int32_t column = 0; column < 5; ++column) {
            // 0x10 is bit 4, the left column; shifting it by `column` walks right to bit 0.
            if (glyph->Rows[static_cast<std::size_t>(row)] & (0x10 >> column)) {
              Fill(x + column * scale, y + row * scale, x + (column + 1) * scale, y + (row + 1) * scale, colour);
            }
          }
        }
      }
      // Five columns and a blank, also for a character without a glyph, so a space needs no entry
      // in the font.
      x += 6 * scale;
    }
    // The blank after the last letter is taken off: two letters at scale 2 advance 24 and return
    // 22.
    return x - start - scale;
  }

 private:
  template <class Operation>
  void Each(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, Operation operation) {
    // With the limits cut here, image_.At is asked just for positions inside the picture, whatever
    // the shapes above pass in.
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, image_.Width);
    bottom = std::min(bottom, image_.Height);
    for (std::int32_t y = top; y < bottom; ++y) {
      for (std::int32_t x = left; x < right; ++x) operation(image_.At(x, y));
    }
  }

  Image& image_;
};

// A small generator of its own, so that the picture never depends on the
// saver's random numbers.
class Scatter {
 public:
  // Returns 0 to n - 1; n must be above 0. The multiplication wraps at 32 bits, and the result
  // comes from the upper half because the low bits of such a generator repeat after short cycles.
  // A new Scatter starts from the same state, so its first Next(900) is 132 on each run.
  std::int32_t Next(std::int32_t n) {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<std::int32_t>((state_ >> 16) % static_cast<std::uint32_t>(n));
  }

 private:
  std::uint32_t state_ = 7;
};

// Right and bottom are exclusive, as in Painter. Taking margins off can leave a width or height of
// zero or less, which the photo and the chart test for.
struct Box {
  std::int32_t Left, Top, Right, Bottom;
  std::int32_t Width() const { return Right - Left; }
  std::int32_t Height() const { return Bottom - Top; }
};

// scale_ is 1 at 1280 x 720 and follows the tighter side: 800 x 600 gives min(0.625, 0.833) =
// 0.625. Font pixels must be whole, so textScale_ is rounded: 2 at 1280 x 720, 1 at 800 x 600 and
// 3 at 1920 x 1080. scale_ has to stay declared before textScale_, which is computed from it.
class DesktopArtist {
 public:
  explicit DesktopArtist(Image& image)
      : image_(image),
        paint_(image),
        scale_(std::min(image.Width / 1280.0, image.Height / 720.0)),
        textScale_(std::max(1, static_cast<std::int32_t>(std::lround(2 * scale_)))) {}

  // A window's content follows its frame at once, before a later window can cover both. Notes
  // comes last and overlaps Photos, and it is the one the taskbar shows as active, so the two
  // places must agree.
  void Draw() {
    Wallpaper();
    Icons();
    const Box photos = Window(0.13, 0.40, 0.30, 0.36, "Photos", Rgb(196, 84, 84));
    PhotoContent(photos);
    const Box sheet = Window(0.60, 0.25, 0.35, 0.47, "Sheet", Rgb(46, 140, 87));
    SheetContent(sheet);
    const Box notes = Window(0.25, 0.07, 0.34, 0.42, "Notes", Rgb(52, 108, 196));
    NotesContent(notes);
    Taskbar();
  }

 private:
  // Lengths scale with the desktop, never below one pixel.
  std::int32_t U(double length) const { return std::max(1, static_cast<std::int32_t>(std::lround(length * scale_))); }
  // W and H place things by a share of the desktop and, unlike U, may give 0.
  std::int32_t W(double fraction) const { return static_cast<std::int32_t>(std::lround(fraction * image_.Width)); }
  std::int32_t H(double fraction) const { return static_cast<std::int32_t>(std::lround(fraction * image_.Height)); }

  void Wallpaper() {
    paint_.VerticalGradient(0, 0, image_.Width, image_.Height, Rgb(24, 48, 96), Rgb(56, 146, 158));
    // Two layers of soft hills across the lower half.
    const std::uint32_t hillColours[] = {Rgb(64, 120, 150), Rgb(44, 98, 124)};
    const double levels[] = {0.62, 0.76};
    for (int layer = 0; layer < 2; ++layer) {
      for (std::int32_t x = 0; x < image_.Width; ++x) {
        double u = static_cast<double>(x) / std::max(1, image_.Width);
        // Heights are fractions counted from the top. The two sines move the crest by at most
        // 0.07, so the back layer's crest lies between 0.55 and 0.69 and the front one's between
        // 0.69 and 0.83. The term with `layer` shifts the slow wave, so the outlines differ.
        double crest = levels[layer] + 0.05 * std::sin(2 * kPi * (1.3 * u + 0.35 * layer)) +
                       0.02 * std::sin(2 * kPi * (3.1 * u + 0.2));
        std::int32_t from = H(crest);
        for (std::int32_t y = std::max(from, 0); y < image_.Height; ++y) {
          // Measured from the crest rather than from the top of the picture, so the darkening
          // follows the outline of the hill.
          double depth = static_cast<double>(y - from) / std::max(1, image_.Height);
          image_.At(x, y) = Mix(hillColours[layer], Rgb(20, 50, 70), std::min(1.0, depth * 1.5));
        }
      }
    }
    // The larger, duller disc goes first and stays visible as a rim of 6 units round the brighter
    // one.
    paint_.Disc(W(0.86), H(0.16), U(46), Rgb(236, 228, 190));
    paint_.Disc(W(0.86), H(0.16), U(40), Rgb(250, 244, 214));
  }

  void Icons() {
    const char* labels[] = {"Home", "Docs", "Trash", "Music"};
    const std::int32_t size = U(48);
    for (int i = 0; i < 4; ++i) {
      std::int32_t left = U(28);
      // Icons repeat after 100 units, 48 for the picture and the rest for label and gap: tops at
      // 24, 124, 224 and 324 at scale 1.
      std::int32_t top = U(24) + i * U(100);
      Box icon{left, top, left + size, top + size};
      switch (i) {
        case 0:  // a computer
          paint_.Fill(icon.Left, icon.Top + U(4), icon.Right, icon.Top + U(36), Rgb(210, 214, 222));
          paint_.Fill(icon.Left + U(4), icon.Top + U(8), icon.Right - U(4), icon.Top + U(32), Rgb(40, 120, 200));
          paint_.Fill(icon.Left + U(20), icon.Top + U(36), icon.Left + U(28), icon.Top + U(42), Rgb(150, 154, 162));
          paint_.Fill(icon.Left + U(10), icon.Top + U(42), icon.Right - U(10), icon.Top + U(46), Rgb(190, 194, 202));
          break;
        case 1:  // a folder
          paint_.Fill(icon.Left, icon.Top + U(6), icon.Left + U(20), icon.Top + U(14), Rgb(214, 160, 40));
          paint_.Fill(icon.Left, icon.Top + U(12), icon.Right, icon.Bottom - U(4), Rgb(244, 196, 72));
          paint_.Fill(icon.Left, icon.Top + U(12), icon.Right, icon.Top + U(16), Rgb(252, 216, 110));
          break;
        case 2:  // a waste bin
          paint_.Fill(icon.Left + U(6), icon.Top + U(6), icon.Right - U(6), icon.Top + U(11), Rgb(170, 176, 186));
          paint_.Fill(icon.Left + U(10), icon.Top + U(12), icon.Right - U(10), icon.Bottom - U(2), Rgb(200, 206, 214));
          for (int stripe = 0; stripe < 3; ++stripe) {
            std::int32_t x = icon.Left + U(16 + 7 * stripe);
            paint_.Fill(x, icon.Top + U(16), x + U(2), icon.Bottom - U(6), Rgb(140, 146, 156));
          }
          break;
        default:  // a music note
          paint_.Fill(icon.Left + U(4), icon.Top + U(4), icon.Right - U(4), icon.Bottom - U(4), Rgb(150, 90, 200));
          paint_.Disc(icon.Left + U(19), icon.Top + U(33), U(6), Rgb(255, 255, 255));
          paint_.Fill(icon.Left + U(23), icon.Top + U(12), icon.Left + U(26), icon.Top + U(33), Rgb(255, 255, 255));
          paint_.Fill(icon.Left + U(23), icon.Top + U(12), icon.Left + U(34), icon.Top + U(16), Rgb(255, 255, 255));
          break;
      }
      // Six font pixels per letter, the trailing blank included. "Trash" at text scale 2 counts as
      // 60 wide, so under a 48-pixel icon it starts 6 to the left.
      std::int32_t textWidth = static_cast<std::int32_t>(std::string(labels[i]).size()) * 6 * textScale_;
      std::int32_t x = icon.Left + (size - textWidth) / 2;
      // The dark copy, one pixel down and right, must be drawn first to lie under the light one.
      paint_.Text(x + 1, icon.Bottom + U(6) + 1, textScale_, Rgb(10, 20, 30), labels[i]);
      paint_.Text(x, icon.Bottom + U(6), textScale_, Rgb(250, 250, 250), labels[i]);
    }
  }

  // Shadow, frame, title bar with its buttons; returns the client area.
  Box Window(double left, double top, double width, double height, const std::string& title, std::uint32_t accent) {
    Box outer{W(left), H(top), W(left + width), H(top + height)};
    const std::int32_t shadow = U(8);
    // Has to come before the window's own fill, which hides the shadow but for a strip on the
    // right and at the bottom.
    paint_.Shade(outer.Left + shadow, outer.Top + shadow, outer.Right + shadow, outer.Bottom + shadow, 0.35);
    paint_.Fill(outer.Left, outer.Top, outer.Right, outer.Bottom, Rgb(236, 238, 242));
    paint_.Frame(outer.Left, outer.Top, outer.Right, outer.Bottom, 1, Mix(accent, 0, 0.4));
    const std::int32_t bar = U(30);
    paint_.VerticalGradient(outer.Left + 1, outer.Top + 1, outer.Right - 1, outer.Top + bar, Mix(accent, 0xFFFFFF, 0.2),
                            accent);
    std::int32_t textTop = outer.Top + 1 + (bar - 7 * textScale_) / 2;
    paint_.Text(outer.Left + U(12), textTop, textScale_, Rgb(255, 255, 255), title);
    const std::int32_t button = U(16);
    for (int i = 0; i < 3; ++i) {
      // Counted from the right edge, so i == 0 is the outermost button, the one with the red face.
      std::int32_t right = outer.Right - U(8) - i * (button + U(6));
      std::int32_t buttonTop = outer.Top + 1 + (bar - button) / 2;
      std::uint32_t face = i == 0 ? Rgb(224, 80, 70) : Mix(accent, 0xFFFFFF, 0.45);
      paint_.Fill(right - button, buttonTop, right, buttonTop + button, face);
    }
    // At 1280 x 720 the Photos window runs from (166, 288) to (550, 547), which leaves a client
    // area from (170, 322) to (546, 543).
    return Box{outer.Left + U(4), outer.Top + bar + U(4), outer.Right - U(4), outer.Bottom - U(4)};
  }

  void NotesContent(const Box& client) {
    paint_.Fill(client.Left, client.Top, client.Right, client.Top + U(22), Rgb(222, 226, 232));
    for (int i = 0; i < 5; ++i) {
      std::int32_t x = client.Left + U(6) + i * U(24);
      paint_.Fill(x, client.Top + U(4), x + U(16), client.Top + U(18), Rgb(170, 178, 192));
    }
    // Starts 26 units down while the toolbar ends at 22, so a strip of the window's face divides
    // them.
    Box page{client.Left, client.Top + U(26), client.Right, client.Bottom};
    paint_.Fill(page.Left, page.Top, page.Right, page.Bottom, Rgb(255, 255, 255));
    paint_.Text(page.Left + U(14), page.Top + U(12), textScale_, Rgb(52, 108, 196), "Meeting notes");
    Scatter words;
    const std::int32_t line = U(20);
    for (std::int32_t y = page.Top + U(40); y + line < page.Bottom; y += line) {
      std::int32_t x = page.Left + U(14);
      // A random cut of up to 120 units gives the lines uneven ends.
      std::int32_t end = page.Right - U(14) - words.Next(U(120) + 1);
      // Stops when no more than about 10 units are left, and the min below cuts a word at the
      // line's end. x grows by at least two pixels a turn, so the loop ends.
      while (x + U(10) < end) {
        std::int32_t word = U(14 + words.Next(40));
        paint_.Fill(x, y, std::min(x + word, end), y + U(7), Rgb(88, 92, 100));
        x += word + U(7);
      }
    }
  }

  void SheetContent(const Box& client) {
    paint_.Fill(client.Left, client.Top, client.Right, client.Bottom, Rgb(255, 255, 255));
    const std::int32_t row = U(22);
    const std::int32_t column = U(70);
    const std::int32_t header = U(28);
    paint_.Fill(client.Left, client.Top, client.Right, client.Top + row, Rgb(228, 232, 236));
    paint_.Fill(client.Left, client.Top, client.Left + header, client.Bottom, Rgb(228, 232, 236));
    for (std::int32_t y = client.Top + row; y < client.Bottom; y += row) {
      paint_.Fill(client.Left, y, client.Right, y + 1, Rgb(206, 212, 218));
    }
    for (std::int32_t x = client.Left + header; x < client.Right; x += column) {
      paint_.Fill(x, client.Top, x + 1, client.Bottom, Rgb(206, 212, 218));
    }
    // Half the text scale, rounded up: 1 and 2 give 1, 3 gives 2.
    const std::int32_t small = std::max(1, textScale_ / 2 + textScale_ % 2);
    const std::uint32_t label = Rgb(110, 116, 124);
    // Columns that fit whole get a letter, and the count stops at 26 because 'A' + 26 is past 'Z'.
    for (std::int32_t x = client.Left + header, c = 0; x + column <= client.Right && c < 26; x += column, ++c) {
      paint_.Text(x + column / 2 - 2 * small, client.Top + (row - 7 * small) / 2, small, label,
                  std::string(1, static_cast<char>('A' + c)));
    }
    for (std::int32_t y = client.Top + row, r = 1; y + row <= client.Bottom; y += row, ++r) {
      paint_.Text(client.Left + U(6), y + (row - 7 * small) / 2, small, label, std::to_string(r));
    }
    Scatter figures;
    // The figures take the two columns before this edge and the chart the space after it.
    const std::int32_t chartLeft = client.Left + header + 2 * column;
    for (std::int32_t y = client.Top + row, r = 0; y + row <= client.Bottom; y += row, ++r) {
      for (std::int32_t x = client.Left + header; x + column <= std::min(chartLeft, client.Right); x += column) {
        std::string number = std::to_string(100 + figures.Next(900)) + "." + std::to_string(figures.Next(10));
        paint_.Text(x + U(8), y + (row - 7 * small) / 2, small, r == 0 ? Rgb(40, 40, 40) : Rgb(70, 74, 80), number);
      }
    }
    // A bar chart beside the figures.
    Box chart{chartLeft + U(12), client.Top + row + U(12), client.Right - U(12), client.Bottom - U(12)};
    // On a tiny desktop the margins can use up the whole space.
    if (chart.Width() > 0 && chart.Height() > 0) {
      paint_.Fill(chart.Left, chart.Top, chart.Right, chart.Bottom, Rgb(246, 248, 250));
      const std::uint32_t bars[] = {Rgb(46, 140, 87), Rgb(52, 108, 196), Rgb(230, 160, 40), Rgb(196, 84, 84)};
      const int count = 7;
      // At 1280 x 720 the chart is 248 wide, so a slot is 35; a bar starts 7 into its slot and is
      // 21 wide.
      std::int32_t slot = chart.Width() / count;
      for (int i = 0; i < count; ++i) {
        // The sine is brought into 0 to 1 first, so a bar takes between 25 and 90 percent of the
        // chart's height.
        double height = 0.25 + 0.65 * (0.5 + 0.5 * std::sin(1.7 * i + 0.6));
        std::int32_t top = chart.Bottom - static_cast<std::int32_t>(std::lround(height * chart.Height()));
        std::int32_t x = chart.Left + i * slot + slot / 5;
        paint_.Fill(x, top, x + slot * 3 / 5, chart.Bottom, bars[i % 4]);
      }
      paint_.Fill(chart.Left, chart.Bottom - 1, chart.Right, chart.Bottom, Rgb(120, 126, 134));
    }
  }

  void PhotoContent(const Box& client) {
    paint_.Fill(client.Left, client.Top, client.Right, client.Bottom, Rgb(40, 40, 44));
    Box photo{client.Left + U(10), client.Top + U(10), client.Right - U(10), client.Bottom - U(10)};
    if (photo.Width() <= 0 || photo.Height() <= 0) return;
    // Three fifths of the way down; multiplying first matters, as 3 / 5 alone is 0 in integers.
    std::int32_t horizon = photo.Top + photo.Height() * 3 / 5;
    paint_.VerticalGradient(photo.Left, photo.Top, photo.Right, horizon, Rgb(120, 170, 230), Rgb(250, 210, 170));
    paint_.Disc(photo.Left + photo.Width() * 0.72, photo.Top + photo.Height() * 0.30, photo.Height() * 0.10,
                Rgb(255, 236, 150));
    // Mountains (their bases stay inside the photo), then the meadow.
    paint_.Peak(photo.Left + photo.Width() * 0.30, photo.Top + photo.Height() * 0.22, photo.Width() * 0.28, horizon,
                Rgb(96, 104, 130));
    // A pale cap with the same tip as the first mountain. At 0.10 of the height below the tip the
    // mountain reaches 0.28 * 0.10 / 0.38 = 0.074 of the width to either side, so the cap's 0.07
    // stays inside its slopes.
    paint_.Peak(photo.Left + photo.Width() * 0.30, photo.Top + photo.Height() * 0.22, photo.Width() * 0.07,
                photo.Top + photo.Height() * 0.32, Rgb(240, 244, 250));
    paint_.Peak(photo.Left + photo.Width() * 0.62, photo.Top + photo.Height() * 0.34, photo.Width() * 0.32, horizon,
                Rgb(78, 88, 116));
    // Starts on the row where the mountains stop, so no gap is left between them.
    paint_.VerticalGradient(photo.Left, horizon, photo.Right, photo.Bottom, Rgb(110, 170, 80), Rgb(50, 110, 50));
  }

  void Taskbar() {
    const std::int32_t height = U(40);
    const std::int32_t top = image_.Height - height;
    paint_.Fill(0, top, image_.Width, image_.Height, Rgb(24, 28, 36));
    paint_.Fill(0, top, image_.Width, top + 1, Rgb(70, 78, 94));
    // The menu button: a ring.
    paint_.Disc(U(24), top + height / 2.0, U(13), Rgb(80, 170, 240));
    // Painted in the bar's own colour, which is what turns the disc before it into a ring.
    paint_.Disc(U(24), top + height / 2.0, U(7), Rgb(24, 28, 36));
    const char* titles[] = {"Photos", "Sheet", "Notes"};
    // The same colours and order as the windows in Draw; a change there has to be repeated here.
    const std::uint32_t accents[] = {Rgb(196, 84, 84), Rgb(46, 140, 87), Rgb(52, 108, 196)};
    for (int i = 0; i < 3; ++i) {
      std::int32_t left = U(52) + i * U(150);
      bool active = i == 2;
      paint_.Fill(left, top + U(5), left + U(140), image_.Height - U(5), active ? Rgb(58, 66, 84) : Rgb(40, 46, 58));
      if (active) paint_.Fill(left, image_.Height - U(7), left + U(140), image_.Height - U(5), Rgb(80, 170, 240));
      paint_.Fill(left + U(8), top + U(12), left + U(24), top + U(28), accents[i]);
      paint_.Text(left + U(32), top + (height - 7 * textScale_) / 2, textScale_, Rgb(230, 234, 240), titles[i]);
    }
    // Five characters of six font pixels: 60 at text scale 2, so the clock starts at 1204 on a
    // desktop 1280 wide. The time is fixed text, which keeps the picture repeatable.
    std::int32_t clockWidth = 5 * 6 * textScale_;
    paint_.Text(image_.Width - clockWidth - U(16), top + (height - 7 * textScale_) / 2, textScale_,
                Rgb(230, 234, 240), "12:34");
  }

  Image& image_;
  Painter paint_;
  double scale_;
  std::int32_t textScale_;
};

}  // namespace

Image DrawSampleDesktop(std::int32_t width, std::int32_t height) {
  Image image(width, height);
  // The artist paints through a reference to `image`, and as a temporary it is gone before the
  // image is returned.
  DesktopArtist(image).Draw();
  return image;
}

}  // namespace rupomo::render
