/* See PipeWireParams.h. */
#include "PipeWireParams.h"

#include <spa/buffer/buffer.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

/* Builds the SPA objects that say which video formats and buffers are acceptable, and reads a
   format object back into plain values. Both builders lay their object out in the caller's memory
   and hand out pointers into it, so that memory must outlive their use. The parser takes raw video
   only and leaves the outputs untouched when it returns 0. */
uint32_t RupomoCastFormatParams(uint8_t* buffer, size_t size, const struct spa_pod** params, uint32_t maxParams) {
  if (maxParams < 1) return 0;
  struct spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, (uint32_t)size);
  struct spa_rectangle smallest = SPA_RECTANGLE(1, 1);
  struct spa_rectangle largest = SPA_RECTANGLE(16384, 16384);
  struct spa_rectangle usual = SPA_RECTANGLE(1280, 720);
  struct spa_fraction slowest = SPA_FRACTION(0, 1);
  struct spa_fraction fastest = SPA_FRACTION(1000, 1);
  struct spa_fraction rate = SPA_FRACTION(30, 1);
  /* A choice lists its default first, so BGRx stands twice: as the default and among the four
     alternatives, which makes 5. The ranges take default, minimum, maximum. */
  params[0] = spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
      SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
      SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                             SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
      SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&usual, &smallest, &largest), SPA_FORMAT_VIDEO_framerate,
      SPA_POD_CHOICE_RANGE_Fraction(&rate, &slowest, &fastest));
  /* The builder yields NULL when the object does not fit in size bytes. */
  return params[0] != NULL ? 1 : 0;
}

int RupomoCastParseFormat(const struct spa_pod* format, enum RupomoCastFormat* pixels, uint32_t* width,
                          uint32_t* height) {
  uint32_t mediaType = 0;
  uint32_t mediaSubtype = 0;
  if (spa_format_parse(format, &mediaType, &mediaSubtype) < 0) return 0;
  if (mediaType != SPA_MEDIA_TYPE_video || mediaSubtype != SPA_MEDIA_SUBTYPE_raw) return 0;
  struct spa_video_info_raw info;
  if (spa_format_video_raw_parse(format, &info) < 0) return 0;
  switch (info.format) {
    case SPA_VIDEO_FORMAT_BGRx: *pixels = RupomoCastBgrx; break;
    case SPA_VIDEO_FORMAT_BGRA: *pixels = RupomoCastBgra; break;
    case SPA_VIDEO_FORMAT_RGBx: *pixels = RupomoCastRgbx; break;
    case SPA_VIDEO_FORMAT_RGBA: *pixels = RupomoCastRgba; break;
    /* Another raw layout still returns 1, so callers must check pixels too. */
    default: *pixels = RupomoCastOther; break;
  }
  *width = info.size.width;
  *height = info.size.height;
  return 1;
}

const struct spa_pod* RupomoCastBufferParams(uint8_t* buffer, size_t size) {
  struct spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, (uint32_t)size);
  /* A bit mask of data types, 1 shifted by each type's number; either kind will do. */
  return spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
      SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr)));
}
