# Writes OUTPUT, a C++ file holding the bytes of CHAR_SHEET and EFFECT_SHEET.
# Run with cmake -P; needs nothing but CMake.
function(bytes_of path out_var size_var)
  file(READ ${path} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  # Two hex digits per byte; 16 bytes a line.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n    " hex "${hex}")
  set(${out_var} "${hex}" PARENT_SCOPE)
  set(${size_var} ${size} PARENT_SCOPE)
endfunction()

bytes_of(${CHAR_SHEET} char_bytes char_size)
bytes_of(${EFFECT_SHEET} effect_bytes effect_size)

file(WRITE ${OUTPUT}.tmp
"// Generated from assets/RupomoSaver.bmp and assets/Effect.bmp at build time.
#include <cstddef>

namespace rupomo::assets::detail {

extern const unsigned char kCharacterSheet[];
extern const std::size_t kCharacterSheetSize;
extern const unsigned char kEffectSheet[];
extern const std::size_t kEffectSheetSize;

const unsigned char kCharacterSheet[] = {
    ${char_bytes}
};
const std::size_t kCharacterSheetSize = ${char_size};

const unsigned char kEffectSheet[] = {
    ${effect_bytes}
};
const std::size_t kEffectSheetSize = ${effect_size};

}  // namespace rupomo::assets::detail
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
