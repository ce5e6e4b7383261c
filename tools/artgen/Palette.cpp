/*
 * Fills the two 256-entry colour tables, placing each colour at the index constant that the
 * drawing code stores in its pixels.
 */
#include "Palette.h"

namespace artgen {
namespace {

// The ramp supplies the three indices and the colours follow in the order shadow, base, light;
// swapping two of them would invert the shading.
void PutRamp(Palette& p, Ramp ramp, Rgb shadow, Rgb base, Rgb light) {
  p[ramp.shadow] = shadow;
  p[ramp.base] = base;
  p[ramp.light] = light;
}

}  // namespace

Palette CharacterPalette() {
  Palette p{};  // unused entries stay black, which is not the key colour
  p[kOutline] = {34, 20, 38};
  p[kWhite] = {255, 255, 255};
  PutRamp(p, kSkin, {204, 120, 96}, {246, 178, 138}, {255, 220, 184});
  PutRamp(p, kHair, {122, 62, 26}, {184, 104, 40}, {232, 160, 72});
  PutRamp(p, kCloak, {118, 20, 44}, {184, 38, 56}, {236, 86, 76});
  // The key takes index 13, between the cloak ramp (9 to 11) and the lining ramp (14 to 16).
  p[kCharKey] = kCharKeyColour;
  PutRamp(p, kLining, {178, 120, 36}, {232, 178, 58}, {255, 228, 120});
  PutRamp(p, kTunic, {34, 58, 122}, {52, 98, 180}, {94, 150, 224});
  PutRamp(p, kTrousers, {48, 40, 58}, {76, 66, 88}, {110, 98, 120});
  PutRamp(p, kBoots, {78, 44, 28}, {122, 74, 42}, {166, 112, 64});
  PutRamp(p, kSteel, {112, 124, 150}, {180, 192, 210}, {236, 244, 252});
  PutRamp(p, kGold, {168, 112, 24}, {224, 168, 40}, {255, 226, 110});
  return p;
}

Palette EffectPalette() {
  // Zero-filling also sets entry 0, the effects key, to black.
  Palette p{};
  p[kFxDeep] = {120, 16, 112};
  p[kFxMagenta] = {226, 40, 190};
  p[kFxPink] = {255, 122, 226};
  p[kFxPale] = {255, 196, 244};
  p[kFxWhite] = {255, 255, 255};
  p[kFxViolet] = {140, 70, 230};
  p[kFxLilac] = {200, 170, 255};
  return p;
}

}  // namespace artgen
