#pragma once
// The fast reader behind byte-array arguments: the text between an array's
// brackets, when it holds nothing but integers from 0 to 255, commas and
// white space. Large lists are read by several threads at once.
#include <cstdint>
#include <string_view>
#include <vector>

namespace core::json::detail {

// How many commas each part of a long array's text holds, counted while its
// end was searched for, so that reading it as a byte list needs no second
// count. Part k is [cuts[k], cuts[k + 1]); together they cover the text
// between the brackets.
struct CommaCounts {
  std::vector<const char*> cuts;
  std::vector<std::size_t> commas;
};

// `inner` is the array's text without its brackets, and the character before
// it must be readable (it is the opening bracket). `counts`, when given and
// made for this text, saves counting its commas again. False, with `out` in any
// state, for anything but such a list; the caller then walks the elements to
// describe the fault.
bool read_byte_list(std::string_view inner, std::vector<std::uint8_t>& out, const CommaCounts* counts = nullptr);

// Lists longer than this are cut into pieces of about this size, which the
// threads that are free take one after another.
inline constexpr std::size_t byte_list_piece_size = std::size_t{256} << 10;

// The wide readers this processor can run, fastest first ("avx512", "ssse3",
// "plain"). The fastest is used; all give the same answers, which the tests
// check by choosing each in turn.
std::vector<std::string_view> byte_list_readers();
bool use_byte_list_reader(std::string_view name);

}  // namespace core::json::detail
