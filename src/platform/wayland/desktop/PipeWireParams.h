/* The PipeWire parameters of the one frame the saver takes of a screen
   cast, built and read in C: SPA's builder macros are C99 (compound
   literals) and do not compile as pedantic C++. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct spa_pod;

/* SPA's video formats the saver reads: 32-bit pixels, padding or alpha. */
enum RupomoCastFormat { RupomoCastBgrx, RupomoCastBgra, RupomoCastRgbx, RupomoCastRgba, RupomoCastOther };

/* What the saver accepts: raw video of those formats in shared memory, any
   size, any rate. Returns how many parameters went to params (at most
   maxParams), built in buffer. */
uint32_t RupomoCastFormatParams(uint8_t* buffer, size_t size, const struct spa_pod** params, uint32_t maxParams);

/* The negotiated format: 0 when it is not raw video. */
int RupomoCastParseFormat(const struct spa_pod* format, enum RupomoCastFormat* pixels, uint32_t* width,
                          uint32_t* height);

/* The buffers the saver takes: shared memory (memfd or mapped), one block. */
const struct spa_pod* RupomoCastBufferParams(uint8_t* buffer, size_t size);

#ifdef __cplusplus
}
#endif
