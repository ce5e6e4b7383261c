// The two colour tables. Character colours come in ramps of three shades
// (shadow, base, light) so the figure reads with simple bevel shading.
#pragma once

#include <cstdint>

#include "Image.h"

namespace artgen {

// Palette entry that marks transparent pixels of the character sheet. Its
// colour, RGB (0, 96, 64), is used by no other entry.
constexpr std::uint8_t kCharKey = 13;
constexpr Rgb kCharKeyColour{0, 96, 64};

// Transparent entry of the effects sheet: black.
constexpr std::uint8_t kEffectKey = 0;

constexpr std::uint8_t kOutline = 1;  // the figure's dark outline
constexpr std::uint8_t kWhite = 2;    // glints in eyes and on the blade

// A ramp of three consecutive palette entries: shadow, base, light.
struct Ramp {
  std::uint8_t shadow;
  std::uint8_t base;
  std::uint8_t light;
};

constexpr Ramp kSkin{3, 4, 5};
constexpr Ramp kHair{6, 7, 8};
constexpr Ramp kCloak{9, 10, 11};
constexpr Ramp kLining{14, 15, 16};
constexpr Ramp kTunic{17, 18, 19};
constexpr Ramp kTrousers{20, 21, 22};
constexpr Ramp kBoots{23, 24, 25};
constexpr Ramp kSteel{26, 27, 28};
constexpr Ramp kGold{29, 30, 31};

// Effects: black key, then a ramp from deep magenta to white.
constexpr std::uint8_t kFxDeep = 1;
constexpr std::uint8_t kFxMagenta = 2;
constexpr std::uint8_t kFxPink = 3;
constexpr std::uint8_t kFxPale = 4;
constexpr std::uint8_t kFxWhite = 5;
constexpr std::uint8_t kFxViolet = 6;
constexpr std::uint8_t kFxLilac = 7;

Palette CharacterPalette();
Palette EffectPalette();

}  // namespace artgen
