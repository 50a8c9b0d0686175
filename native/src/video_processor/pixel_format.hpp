#pragma once
#include <string_view>

namespace video_processor {

// The name of an FFmpeg pixel format (an `AVPixelFormat` value) as its
// enumeration writes it: the identifier without "AV_PIX_FMT_", in upper case
// ("YUV420P", "GRAY8"), except "None", "MonoWhite", "MonoBlack" and the padded
// RGB formats with Z for the zero ("ZRGB", "RGBZ", "ZBGR", "BGRZ"). A value
// outside the enumeration is "None". The table is generated from the installed
// header at build time.
std::string_view pixel_format_name(int format);

}  // namespace video_processor
