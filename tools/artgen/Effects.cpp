/*
 * Draws the effect particles as small indexed images by testing pixel centres against simple
 * geometric shapes. EffectFrames starts each image from a key-coloured blank and stacks shapes on
 * it through Paint, which overwrites whatever is already there. Larger shapes therefore have to
 * come first and bright cores last, or the cores would vanish. The order in which frames are
 * pushed fixes their numbers.
 */
#include "Effects.h"

#include <array>
#include <cstdint>

#include "Palette.h"

namespace artgen {
namespace {

// The centre lies on the corner between pixels 7 and 8, whose centres are both 0.5 away, so round
// shapes come out symmetric.
constexpr double kCentre = kEffectSize / 2.0;

// Unit directions every 22.5 degrees, so stars need no trigonometry.
constexpr std::array<std::array<double, 2>, 16> kDirections = {{
    {1, 0}, {0.9239, 0.3827}, {0.7071, 0.7071}, {0.3827, 0.9239},
    {0, 1}, {-0.3827, 0.9239}, {-0.7071, 0.7071}, {-0.9239, 0.3827},
    {-1, 0}, {-0.9239, -0.3827}, {-0.7071, -0.7071}, {-0.3827, -0.9239},
    {0, -1}, {0.3827, -0.9239}, {0.7071, -0.7071}, {0.9239, -0.3827},
}};

// Stays squared so that callers compare with r * r and need no square root.
double Distance2(double x, double y) {
  const double dx = x - kCentre;
  const double dy = y - kCentre;
  return dx * dx + dy * dy;
}

template <typename Inside>
void Paint(IndexedImage& img, std::uint8_t colour, Inside inside) {
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      if (inside(x + 0.5, y + 0.5)) img.Set(x, y, colour);
    }
  }
}

void Disc(IndexedImage& img, double r, std::uint8_t colour) {
  Paint(img, colour, [&](double x, double y) { return Distance2(x, y) <= r * r; });
}

void Ring(IndexedImage& img, double inner, double outer, std::uint8_t colour) {
  Paint(img, colour, [&](double x, double y) {
    const double d2 = Distance2(x, y);
    // The inner edge is exclusive and the outer one inclusive, so a ring meets a disc of its inner
    // radius with neither gap nor overlap.
    return d2 <= outer * outer && d2 > inner * inner;
  });
}

// An eight-pointed star: points at every 45 degrees, `tilt` 0 or 1 turns it
// by 22.5 degrees.
void Star(IndexedImage& img, double outer, double inner, int tilt, std::uint8_t colour) {
  // Even corners lie on the outer radius and odd ones on the inner, which makes eight points. With
  // tilt 1, corner 0 takes direction 1 and corner 15 wraps round to direction 0.
  std::array<std::array<double, 2>, 16> v{};
  for (std::size_t i = 0; i < v.size(); ++i) {
    const auto& d = kDirections[(i + static_cast<std::size_t>(tilt)) % kDirections.size()];
    const double r = (i % 2 == 0) ? outer : inner;
    v[i] = {kCentre + d[0] * r, kCentre + d[1] * r};
  }
  Paint(img, colour, [&](double x, double y) {
    bool in = false;
    for (std::size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
      // Even-odd test: every edge crossed to the right of the point flips the result. An edge
      // counts only if its ends lie on different sides of y, so horizontal edges are skipped and
      // the division below cannot be by zero.
      if ((v[i][1] > y) != (v[j][1] > y)) {
        const double cross = v[j][0] + (y - v[j][1]) * (v[i][0] - v[j][0]) / (v[i][1] - v[j][1]);
        if (x < cross) in = !in;
      }
    }
    return in;
  });
}

// Rays from radius `from` to `to`, every `step` sixteenth of a turn,
// `width` pixels thick.
void Rays(IndexedImage& img, double from, double to, int step, double width, std::uint8_t colour) {
  const double r = width / 2;
  // Step 4 gives four rays at right angles, step 2 gives eight.
  for (std::size_t i = 0; i < kDirections.size(); i += static_cast<std::size_t>(step)) {
    const double dx = kDirections[i][0];
    const double dy = kDirections[i][1];
    Paint(img, colour, [&](double x, double y) {
      const double px = x - kCentre;
      const double py = y - kCentre;
      double t = px * dx + py * dy;
      // Clamping the projection to the ray's span gives the nearest point on it, so both ends are
      // rounded and reach width / 2 beyond from and to.
      t = t < from ? from : (t > to ? to : t);
      const double ex = px - dx * t;
      const double ey = py - dy * t;
      return ex * ex + ey * ey <= r * r;
    });
  }
}

IndexedImage Blank() { return IndexedImage(kEffectSize, kEffectSize, kEffectKey); }

}  // namespace

std::vector<IndexedImage> EffectFrames() {
  std::vector<IndexedImage> frames;

  // 1-3: a burst, large to small.
  IndexedImage burst1 = Blank();
  Star(burst1, 7.9, 3.2, 0, kFxMagenta);
  Star(burst1, 6.0, 2.4, 0, kFxPink);
  Star(burst1, 3.6, 1.6, 1, kFxPale);
  Disc(burst1, 2.0, kFxWhite);
  frames.push_back(burst1);

  IndexedImage burst2 = Blank();
  Star(burst2, 5.6, 2.4, 1, kFxMagenta);
  Star(burst2, 4.0, 1.8, 1, kFxPink);
  Disc(burst2, 1.6, kFxWhite);
  frames.push_back(burst2);

  IndexedImage burst3 = Blank();
  Rays(burst3, 0, 4.2, 4, 1.0, kFxMagenta);
  Rays(burst3, 0, 2.6, 2, 1.0, kFxPink);
  Disc(burst3, 1.2, kFxWhite);
  frames.push_back(burst3);

  // 4-6: a disc that thins to a ring.
  IndexedImage disc = Blank();
  Disc(disc, 6.2, kFxMagenta);
  Disc(disc, 5.0, kFxPink);
  Disc(disc, 3.4, kFxPale);
  Disc(disc, 1.8, kFxWhite);
  frames.push_back(disc);

  IndexedImage thick = Blank();
  Ring(thick, 3.6, 6.8, kFxMagenta);
  Ring(thick, 4.4, 6.0, kFxPink);
  Ring(thick, 4.8, 5.4, kFxWhite);
  frames.push_back(thick);

  IndexedImage thin = Blank();
  Ring(thin, 6.0, 7.4, kFxMagenta);
  Ring(thin, 6.4, 7.0, kFxPale);
  frames.push_back(thin);

  // 7-9: a ring with rays, spreading.
  IndexedImage rays1 = Blank();
  // The rays go down before the rings, so the ring's outer band hides their rounded inner ends.
  Rays(rays1, 3.6, 6.8, 2, 1.0, kFxMagenta);
  Rays(rays1, 3.6, 5.4, 4, 1.0, kFxPale);
  Ring(rays1, 2.0, 3.6, kFxMagenta);
  Ring(rays1, 2.4, 3.2, kFxWhite);
  frames.push_back(rays1);

  IndexedImage rays2 = Blank();
  Rays(rays2, 5.4, 7.2, 2, 1.0, kFxPink);
  Rays(rays2, 5.8, 6.8, 4, 1.0, kFxWhite);
  Ring(rays2, 3.4, 4.9, kFxMagenta);
  Ring(rays2, 3.8, 4.5, kFxPale);
  frames.push_back(rays2);

  IndexedImage rays3 = Blank();
  Rays(rays3, 6.6, 7.4, 2, 1.0, kFxLilac);
  Ring(rays3, 4.6, 5.8, kFxViolet);
  Ring(rays3, 5.0, 5.4, kFxLilac);
  frames.push_back(rays3);

  // Holds the top left pixel at the key colour whatever is drawn. The present shapes do not reach
  // it: its centre is about 10.6 from the middle, and the widest radius is 7.9.
  for (IndexedImage& f : frames) f.Set(0, 0, kEffectKey);
  return frames;
}

}  // namespace artgen
