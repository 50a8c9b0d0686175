# Writes the C++ table of pixel-format names from the installed libavutil's
# `enum AVPixelFormat`, so every value of the enumeration has its name, also
# those added by a newer FFmpeg. Run as:
#   cmake -DCOMPILER=cc -DHEADER=/usr/include/.../libavutil/pixfmt.h -DOUTPUT=out.cpp -P pixel_format_names.cmake
#
# The header is run through the preprocessor first, so members behind version
# guards appear exactly when the compiled code sees them. The native-endian
# aliases are macros and vanish there; members that merely alias another
# member ("= AV_PIX_FMT_YA8") are skipped, as is the count AV_PIX_FMT_NB.

foreach(required COMPILER HEADER OUTPUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "pixel_format_names.cmake needs -D${required}=...")
  endif()
endforeach()

get_filename_component(output_dir "${OUTPUT}" DIRECTORY)
set(probe "${output_dir}/pixel_format_probe.c")
file(WRITE "${probe}" "#include \"${HEADER}\"\n")
execute_process(
  COMMAND "${COMPILER}" -E -P "${probe}"
  OUTPUT_VARIABLE preprocessed
  ERROR_VARIABLE preprocess_errors
  RESULT_VARIABLE preprocess_result)
if(NOT preprocess_result EQUAL 0)
  message(FATAL_ERROR "cannot preprocess ${HEADER}: ${preprocess_errors}")
endif()

string(FIND "${preprocessed}" "enum AVPixelFormat {" enum_start)
if(enum_start EQUAL -1)
  message(FATAL_ERROR "no `enum AVPixelFormat` in ${HEADER}")
endif()
string(SUBSTRING "${preprocessed}" ${enum_start} -1 enum_text)
string(FIND "${enum_text}" "}" enum_end)
string(SUBSTRING "${enum_text}" 0 ${enum_end} enum_text)
string(FIND "${enum_text}" "{" body_start)
math(EXPR body_start "${body_start} + 1")
string(SUBSTRING "${enum_text}" ${body_start} -1 enum_body)

# One member per comma; a CMake list needs the semicolons out of the way first.
string(REPLACE ";" "" enum_body "${enum_body}")
string(REPLACE "," ";" members "${enum_body}")

set(cases "")
set(count 0)
foreach(member IN LISTS members)
  string(STRIP "${member}" member)
  if(member STREQUAL "")
    continue()
  endif()
  if(NOT member MATCHES "^AV_PIX_FMT_([A-Za-z0-9_]+)[ \t\r\n]*(=[ \t\r\n]*(.*))?$")
    message(FATAL_ERROR "unexpected member of enum AVPixelFormat: ${member}")
  endif()
  set(suffix "${CMAKE_MATCH_1}")
  set(initialiser "${CMAKE_MATCH_3}")
  if(suffix STREQUAL "NB" OR initialiser MATCHES "AV_PIX_FMT_")
    continue()
  endif()
  string(TOUPPER "${suffix}" name)
  if(suffix STREQUAL "NONE")
    set(name "None")
  elseif(suffix STREQUAL "MONOWHITE")
    set(name "MonoWhite")
  elseif(suffix STREQUAL "MONOBLACK")
    set(name "MonoBlack")
  elseif(suffix MATCHES "^(0RGB|RGB0|0BGR|BGR0)$")
    string(REPLACE "0" "Z" name "${suffix}")
  endif()
  string(APPEND cases "    case AV_PIX_FMT_${suffix}: return \"${name}\";\n")
  math(EXPR count "${count} + 1")
endforeach()

if(count LESS 100)
  message(FATAL_ERROR "only ${count} pixel formats found in ${HEADER}")
endif()

set(source "// Generated from ${HEADER} by native/tools/pixel_format_names.cmake.
#include \"video_processor/pixel_format.hpp\"

extern \"C\" {
#include <libavutil/pixfmt.h>
}

namespace video_processor {

std::string_view pixel_format_name(int format) {
  switch (format) {
${cases}    default: return \"None\";
  }
}

}  // namespace video_processor
")

# Rewrite only on change, so a rebuild does not recompile the table.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
endif()
if(NOT "${previous}" STREQUAL "${source}")
  file(WRITE "${OUTPUT}" "${source}")
endif()
