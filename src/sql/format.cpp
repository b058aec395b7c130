/*
 * Builds the SQL text pieces used for PostgreSQL objects: quoted names and literals, canonical
 * type names, file-name stems, option lists and tidied expressions. The functions share no mutable
 * state; each takes text and returns new text, so they can be called in any order. Lower-casing
 * decodes UTF-8 into units, looks each one up in sorted constant tables and encodes the result
 * again, and the partition and paren helpers build on it. Helpers that search or rewrite SQL ask
 * the lexer where quoted parts lie, so that text inside quotes keeps its bytes.
 */
#include "sql/format.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include "base/lexis.h"
#include "base/text.h"

namespace kt {
namespace {

// ---- Unicode case data (Unicode 14) ----------------------------------------------------------

// `count` code points from `start`, `stride` apart, each lower-cased by adding `delta`.
struct LowerRun {
  char32_t start;
  uint32_t count;
  // A stride of 2 serves alphabets where capital and small letters alternate: {0x100, 24, 2, 1}
  // covers 0x100, 0x102 and so on up to 0x12E, and leaves the small letters between them alone.
  uint32_t stride;
  // Signed, because some small letters come before their capitals: 0x178 with -121 gives 0xFF.
  int32_t delta;
};

// An inclusive range of code points.
struct CodeRange {
  // Tables of these ranges must be sorted by `first` and must not overlap, since in_ranges looks
  // at one candidate range only.
  char32_t first;
  char32_t last;
};

// clang-format off
constexpr LowerRun kLowerRuns[] = {
    {0x41, 26, 1, 32}, {0xC0, 23, 1, 32}, {0xD8, 7, 1, 32}, {0x100, 24, 2, 1}, {0x132, 3, 2, 1},
    {0x139, 8, 2, 1}, {0x14A, 23, 2, 1}, {0x178, 1, 1, -121}, {0x179, 3, 2, 1}, {0x181, 1, 1, 210},
    {0x182, 2, 2, 1}, {0x186, 1, 1, 206}, {0x187, 1, 1, 1}, {0x189, 2, 1, 205}, {0x18B, 1, 1, 1},
    {0x18E, 1, 1, 79}, {0x18F, 1, 1, 202}, {0x190, 1, 1, 203}, {0x191, 1, 1, 1}, {0x193, 1, 1, 205},
    {0x194, 1, 1, 207}, {0x196, 1, 1, 211}, {0x197, 1, 1, 209}, {0x198, 1, 1, 1}, {0x19C, 1, 1, 211},
    {0x19D, 1, 1, 213}, {0x19F, 1, 1, 214}, {0x1A0, 3, 2, 1}, {0x1A6, 1, 1, 218}, {0x1A7, 1, 1, 1},
    {0x1A9, 1, 1, 218}, {0x1AC, 1, 1, 1}, {0x1AE, 1, 1, 218}, {0x1AF, 1, 1, 1}, {0x1B1, 2, 1, 217},
    {0x1B3, 2, 2, 1}, {0x1B7, 1, 1, 219}, {0x1B8, 1, 1, 1}, {0x1BC, 1, 1, 1}, {0x1C4, 1, 1, 2},
    {0x1C5, 1, 1, 1}, {0x1C7, 1, 1, 2}, {0x1C8, 1, 1, 1}, {0x1CA, 1, 1, 2}, {0x1CB, 9, 2, 1},
    {0x1DE, 9, 2, 1}, {0x1F1, 1, 1, 2}, {0x1F2, 2, 2, 1}, {0x1F6, 1, 1, -97}, {0x1F7, 1, 1, -56},
    {0x1F8, 20, 2, 1}, {0x220, 1, 1, -130}, {0x222, 9, 2, 1}, {0x23A, 1, 1, 10795}, {0x23B, 1, 1, 1},
    {0x23D, 1, 1, -163}, {0x23E, 1, 1, 10792}, {0x241, 1, 1, 1}, {0x243, 1, 1, -195}, {0x244, 1, 1, 69},
    {0x245, 1, 1, 71}, {0x246, 5, 2, 1}, {0x370, 2, 2, 1}, {0x376, 1, 1, 1}, {0x37F, 1, 1, 116},
    {0x386, 1, 1, 38}, {0x388, 3, 1, 37}, {0x38C, 1, 1, 64}, {0x38E, 2, 1, 63}, {0x391, 17, 1, 32},
    {0x3A3, 9, 1, 32}, {0x3CF, 1, 1, 8}, {0x3D8, 12, 2, 1}, {0x3F4, 1, 1, -60}, {0x3F7, 1, 1, 1},
    {0x3F9, 1, 1, -7}, {0x3FA, 1, 1, 1}, {0x3FD, 3, 1, -130}, {0x400, 16, 1, 80}, {0x410, 32, 1, 32},
    {0x460, 17, 2, 1}, {0x48A, 27, 2, 1}, {0x4C0, 1, 1, 15}, {0x4C1, 7, 2, 1}, {0x4D0, 48, 2, 1},
    {0x531, 38, 1, 48}, {0x10A0, 38, 1, 7264}, {0x10C7, 1, 1, 7264}, {0x10CD, 1, 1, 7264},
    {0x13A0, 80, 1, 38864}, {0x13F0, 6, 1, 8}, {0x1C90, 43, 1, -3008}, {0x1CBD, 3, 1, -3008},
    {0x1E00, 75, 2, 1}, {0x1E9E, 1, 1, -7615}, {0x1EA0, 48, 2, 1}, {0x1F08, 8, 1, -8}, {0x1F18, 6, 1, -8},
    {0x1F28, 8, 1, -8}, {0x1F38, 8, 1, -8}, {0x1F48, 6, 1, -8}, {0x1F59, 4, 2, -8}, {0x1F68, 8, 1, -8},
    {0x1F88, 8, 1, -8}, {0x1F98, 8, 1, -8}, {0x1FA8, 8, 1, -8}, {0x1FB8, 2, 1, -8}, {0x1FBA, 2, 1, -74},
    {0x1FBC, 1, 1, -9}, {0x1FC8, 4, 1, -86}, {0x1FCC, 1, 1, -9}, {0x1FD8, 2, 1, -8}, {0x1FDA, 2, 1, -100},
    {0x1FE8, 2, 1, -8}, {0x1FEA, 2, 1, -112}, {0x1FEC, 1, 1, -7}, {0x1FF8, 2, 1, -128},
    {0x1FFA, 2, 1, -126}, {0x1FFC, 1, 1, -9}, {0x2126, 1, 1, -7517}, {0x212A, 1, 1, -8383},
    {0x212B, 1, 1, -8262}, {0x2132, 1, 1, 28}, {0x2160, 16, 1, 16}, {0x2183, 1, 1, 1}, {0x24B6, 26, 1, 26},
    {0x2C00, 48, 1, 48}, {0x2C60, 1, 1, 1}, {0x2C62, 1, 1, -10743}, {0x2C63, 1, 1, -3814},
    {0x2C64, 1, 1, -10727}, {0x2C67, 3, 2, 1}, {0x2C6D, 1, 1, -10780}, {0x2C6E, 1, 1, -10749},
    {0x2C6F, 1, 1, -10783}, {0x2C70, 1, 1, -10782}, {0x2C72, 1, 1, 1}, {0x2C75, 1, 1, 1},
    {0x2C7E, 2, 1, -10815}, {0x2C80, 50, 2, 1}, {0x2CEB, 2, 2, 1}, {0x2CF2, 1, 1, 1}, {0xA640, 23, 2, 1},
    {0xA680, 14, 2, 1}, {0xA722, 7, 2, 1}, {0xA732, 31, 2, 1}, {0xA779, 2, 2, 1}, {0xA77D, 1, 1, -35332},
    {0xA77E, 5, 2, 1}, {0xA78B, 1, 1, 1}, {0xA78D, 1, 1, -42280}, {0xA790, 2, 2, 1}, {0xA796, 10, 2, 1},
    {0xA7AA, 1, 1, -42308}, {0xA7AB, 1, 1, -42319}, {0xA7AC, 1, 1, -42315}, {0xA7AD, 1, 1, -42305},
    {0xA7AE, 1, 1, -42308}, {0xA7B0, 1, 1, -42258}, {0xA7B1, 1, 1, -42282}, {0xA7B2, 1, 1, -42261},
    {0xA7B3, 1, 1, 928}, {0xA7B4, 8, 2, 1}, {0xA7C4, 1, 1, -48}, {0xA7C5, 1, 1, -42307},
    {0xA7C6, 1, 1, -35384}, {0xA7C7, 2, 2, 1}, {0xA7D0, 1, 1, 1}, {0xA7D6, 2, 2, 1}, {0xA7F5, 1, 1, 1},
    {0xFF21, 26, 1, 32}, {0x10400, 40, 1, 40}, {0x104B0, 36, 1, 40}, {0x10570, 11, 1, 39},
    {0x1057C, 15, 1, 39}, {0x1058C, 7, 1, 39}, {0x10594, 2, 1, 39}, {0x10C80, 51, 1, 64},
    {0x118A0, 32, 1, 32}, {0x16E40, 32, 1, 32}, {0x1E900, 34, 1, 34},
};
// Code points that count as letters with case when is_final_sigma looks at the neighbours of a
// sigma. Keep the ranges in ascending order.
constexpr CodeRange kCasedRanges[] = {
    {0x41, 0x5A}, {0x61, 0x7A}, {0xAA, 0xAA}, {0xB5, 0xB5}, {0xBA, 0xBA}, {0xC0, 0xD6}, {0xD8, 0xF6},
    {0xF8, 0x1BA}, {0x1BC, 0x1BF}, {0x1C4, 0x293}, {0x295, 0x2AF}, {0x370, 0x373}, {0x376, 0x377},
    {0x37B, 0x37D}, {0x37F, 0x37F}, {0x386, 0x386}, {0x388, 0x38A}, {0x38C, 0x38C}, {0x38E, 0x3A1},
    {0x3A3, 0x3F5}, {0x3F7, 0x481}, {0x48A, 0x52F}, {0x531, 0x556}, {0x560, 0x588}, {0x10A0, 0x10C5},
    {0x10C7, 0x10C7}, {0x10CD, 0x10CD}, {0x10D0, 0x10FA}, {0x10FD, 0x10FF}, {0x13A0, 0x13F5},
    {0x13F8, 0x13FD}, {0x1C80, 0x1C88}, {0x1C90, 0x1CBA}, {0x1CBD, 0x1CBF}, {0x1D00, 0x1D2B},
    {0x1D6B, 0x1D77}, {0x1D79, 0x1D9A}, {0x1E00, 0x1F15}, {0x1F18, 0x1F1D}, {0x1F20, 0x1F45},
    {0x1F48, 0x1F4D}, {0x1F50, 0x1F57}, {0x1F59, 0x1F59}, {0x1F5B, 0x1F5B}, {0x1F5D, 0x1F5D},
    {0x1F5F, 0x1F7D}, {0x1F80, 0x1FB4}, {0x1FB6, 0x1FBC}, {0x1FBE, 0x1FBE}, {0x1FC2, 0x1FC4},
    {0x1FC6, 0x1FCC}, {0x1FD0, 0x1FD3}, {0x1FD6, 0x1FDB}, {0x1FE0, 0x1FEC}, {0x1FF2, 0x1FF4},
    {0x1FF6, 0x1FFC}, {0x2102, 0x2102}, {0x2107, 0x2107}, {0x210A, 0x2113}, {0x2115, 0x2115},
    {0x2119, 0x211D}, {0x2124, 0x2124}, {0x2126, 0x2126}, {0x2128, 0x2128}, {0x212A, 0x212D},
    {0x212F, 0x2134}, {0x2139, 0x2139}, {0x213C, 0x213F}, {0x2145, 0x2149}, {0x214E, 0x214E},
    {0x2160, 0x217F}, {0x2183, 0x2184}, {0x24B6, 0x24E9}, {0x2C00, 0x2C7B}, {0x2C7E, 0x2CE4},
    {0x2CEB, 0x2CEE}, {0x2CF2, 0x2CF3}, {0x2D00, 0x2D25}, {0x2D27, 0x2D27}, {0x2D2D, 0x2D2D},
    {0xA640, 0xA66D}, {0xA680, 0xA69B}, {0xA722, 0xA76F}, {0xA771, 0xA787}, {0xA78B, 0xA78E},
    {0xA790, 0xA7CA}, {0xA7D0, 0xA7D1}, {0xA7D3, 0xA7D3}, {0xA7D5, 0xA7D9}, {0xA7F5, 0xA7F6},
    {0xA7FA, 0xA7FA}, {0xAB30, 0xAB5A}, {0xAB60, 0xAB68}, {0xAB70, 0xABBF}, {0xFB00, 0xFB06},
    {0xFB13, 0xFB17}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A}, {0x10400, 0x1044F}, {0x104B0, 0x104D3},
    {0x104D8, 0x104FB}, {0x10570, 0x1057A}, {0x1057C, 0x1058A}, {0x1058C, 0x10592}, {0x10594, 0x10595},
    {0x10597, 0x105A1}, {0x105A3, 0x105B1}, {0x105B3, 0x105B9}, {0x105BB, 0x105BC}, {0x10C80, 0x10CB2},
    {0x10CC0, 0x10CF2}, {0x118A0, 0x118DF}, {0x16E40, 0x16E7F}, {0x1D400, 0x1D454}, {0x1D456, 0x1D49C},
    {0x1D49E, 0x1D49F}, {0x1D4A2, 0x1D4A2}, {0x1D4A5, 0x1D4A6}, {0x1D4A9, 0x1D4AC}, {0x1D4AE, 0x1D4B9},
    {0x1D4BB, 0x1D4BB}, {0x1D4BD, 0x1D4C3}, {0x1D4C5, 0x1D505}, {0x1D507, 0x1D50A}, {0x1D50D, 0x1D514},
    {0x1D516, 0x1D51C}, {0x1D51E, 0x1D539}, {0x1D53B, 0x1D53E}, {0x1D540, 0x1D544}, {0x1D546, 0x1D546},
    {0x1D54A, 0x1D550}, {0x1D552, 0x1D6A5}, {0x1D6A8, 0x1D6C0}, {0x1D6C2, 0x1D6DA}, {0x1D6DC, 0x1D6FA},
    {0x1D6FC, 0x1D714}, {0x1D716, 0x1D734}, {0x1D736, 0x1D74E}, {0x1D750, 0x1D76E}, {0x1D770, 0x1D788},
    {0x1D78A, 0x1D7A8}, {0x1D7AA, 0x1D7C2}, {0x1D7C4, 0x1D7CB}, {0x1DF00, 0x1DF09}, {0x1DF0B, 0x1DF1E},
    {0x1E900, 0x1E943}, {0x1F130, 0x1F149}, {0x1F150, 0x1F169}, {0x1F170, 0x1F189},
};
// Code points that is_final_sigma looks past, such as the apostrophe 0x27, the full stop 0x2E and
// combining marks. Some code points, such as 0x345 inside 0x2B0 to 0x36F, have other roles in
// Unicode, but here the skip is tested before the cased check. Keep the ranges in ascending order.
constexpr CodeRange kCaseIgnorableRanges[] = {
    {0x27, 0x27}, {0x2E, 0x2E}, {0x3A, 0x3A}, {0x5E, 0x5E}, {0x60, 0x60}, {0xA8, 0xA8}, {0xAD, 0xAD},
    {0xAF, 0xAF}, {0xB4, 0xB4}, {0xB7, 0xB8}, {0x2B0, 0x36F}, {0x374, 0x375}, {0x37A, 0x37A},
    {0x384, 0x385}, {0x387, 0x387}, {0x483, 0x489}, {0x559, 0x559}, {0x55F, 0x55F}, {0x591, 0x5BD},
    {0x5BF, 0x5BF}, {0x5C1, 0x5C2}, {0x5C4, 0x5C5}, {0x5C7, 0x5C7}, {0x5F4, 0x5F4}, {0x600, 0x605},
    {0x610, 0x61A}, {0x61C, 0x61C}, {0x640, 0x640}, {0x64B, 0x65F}, {0x670, 0x670}, {0x6D6, 0x6DD},
    {0x6DF, 0x6E8}, {0x6EA, 0x6ED}, {0x70F, 0x70F}, {0x711, 0x711}, {0x730, 0x74A}, {0x7A6, 0x7B0},
    {0x7EB, 0x7F5}, {0x7FA, 0x7FA}, {0x7FD, 0x7FD}, {0x816, 0x82D}, {0x859, 0x85B}, {0x888, 0x888},
    {0x890, 0x891}, {0x898, 0x89F}, {0x8C9, 0x902}, {0x93A, 0x93A}, {0x93C, 0x93C}, {0x941, 0x948},
    {0x94D, 0x94D}, {0x951, 0x957}, {0x962, 0x963}, {0x971, 0x971}, {0x981, 0x981}, {0x9BC, 0x9BC},
    {0x9C1, 0x9C4}, {0x9CD, 0x9CD}, {0x9E2, 0x9E3}, {0x9FE, 0x9FE}, {0xA01, 0xA02}, {0xA3C, 0xA3C},
    {0xA41, 0xA42}, {0xA47, 0xA48}, {0xA4B, 0xA4D}, {0xA51, 0xA51}, {0xA70, 0xA71}, {0xA75, 0xA75},
    {0xA81, 0xA82}, {0xABC, 0xABC}, {0xAC1, 0xAC5}, {0xAC7, 0xAC8}, {0xACD, 0xACD}, {0xAE2, 0xAE3},
    {0xAFA, 0xAFF}, {0xB01, 0xB01}, {0xB3C, 0xB3C}, {0xB3F, 0xB3F}, {0xB41, 0xB44}, {0xB4D, 0xB4D},
    {0xB55, 0xB56}, {0xB62, 0xB63}, {0xB82, 0xB82}, {0xBC0, 0xBC0}, {0xBCD, 0xBCD}, {0xC00, 0xC00},
    {0xC04, 0xC04}, {0xC3C, 0xC3C}, {0xC3E, 0xC40}, {0xC46, 0xC48}, {0xC4A, 0xC4D}, {0xC55, 0xC56},
    {0xC62, 0xC63}, {0xC81, 0xC81}, {0xCBC, 0xCBC}, {0xCBF, 0xCBF}, {0xCC6, 0xCC6}, {0xCCC, 0xCCD},
    {0xCE2, 0xCE3}, {0xD00, 0xD01}, {0xD3B, 0xD3C}, {0xD41, 0xD44}, {0xD4D, 0xD4D}, {0xD62, 0xD63},
    {0xD81, 0xD81}, {0xDCA, 0xDCA}, {0xDD2, 0xDD4}, {0xDD6, 0xDD6}, {0xE31, 0xE31}, {0xE34, 0xE3A},
    {0xE46, 0xE4E}, {0xEB1, 0xEB1}, {0xEB4, 0xEBC}, {0xEC6, 0xEC6}, {0xEC8, 0xECD}, {0xF18, 0xF19},
    {0xF35, 0xF35}, {0xF37, 0xF37}, {0xF39, 0xF39}, {0xF71, 0xF7E}, {0xF80, 0xF84}, {0xF86, 0xF87},
    {0xF8D, 0xF97}, {0xF99, 0xFBC}, {0xFC6, 0xFC6}, {0x102D, 0x1030}, {0x1032, 0x1037}, {0x1039, 0x103A},
    {0x103D, 0x103E}, {0x1058, 0x1059}, {0x105E, 0x1060}, {0x1071, 0x1074}, {0x1082, 0x1082},
    {0x1085, 0x1086}, {0x108D, 0x108D}, {0x109D, 0x109D}, {0x10FC, 0x10FC}, {0x135D, 0x135F},
    {0x1712, 0x1714}, {0x1732, 0x1733}, {0x1752, 0x1753}, {0x1772, 0x1773}, {0x17B4, 0x17B5},
    {0x17B7, 0x17BD}, {0x17C6, 0x17C6}, {0x17C9, 0x17D3}, {0x17D7, 0x17D7}, {0x17DD, 0x17DD},
    {0x180B, 0x180F}, {0x1843, 0x1843}, {0x1885, 0x1886}, {0x18A9, 0x18A9}, {0x1920, 0x1922},
    {0x1927, 0x1928}, {0x1932, 0x1932}, {0x1939, 0x193B}, {0x1A17, 0x1A18}, {0x1A1B, 0x1A1B},
    {0x1A56, 0x1A56}, {0x1A58, 0x1A5E}, {0x1A60, 0x1A60}, {0x1A62, 0x1A62}, {0x1A65, 0x1A6C},
    {0x1A73, 0x1A7C}, {0x1A7F, 0x1A7F}, {0x1AA7, 0x1AA7}, {0x1AB0, 0x1ACE}, {0x1B00, 0x1B03},
    {0x1B34, 0x1B34}, {0x1B36, 0x1B3A}, {0x1B3C, 0x1B3C}, {0x1B42, 0x1B42}, {0x1B6B, 0x1B73},
    {0x1B80, 0x1B81}, {0x1BA2, 0x1BA5}, {0x1BA8, 0x1BA9}, {0x1BAB, 0x1BAD}, {0x1BE6, 0x1BE6},
    {0x1BE8, 0x1BE9}, {0x1BED, 0x1BED}, {0x1BEF, 0x1BF1}, {0x1C2C, 0x1C33}, {0x1C36, 0x1C37},
    {0x1C78, 0x1C7D}, {0x1CD0, 0x1CD2}, {0x1CD4, 0x1CE0}, {0x1CE2, 0x1CE8}, {0x1CED, 0x1CED},
    {0x1CF4, 0x1CF4}, {0x1CF8, 0x1CF9}, {0x1D2C, 0x1D6A}, {0x1D78, 0x1D78}, {0x1D9B, 0x1DFF},
    {0x1FBD, 0x1FBD}, {0x1FBF, 0x1FC1}, {0x1FCD, 0x1FCF}, {0x1FDD, 0x1FDF}, {0x1FED, 0x1FEF},
    {0x1FFD, 0x1FFE}, {0x200B, 0x200F}, {0x2018, 0x2019}, {0x2024, 0x2024}, {0x2027, 0x2027},
    {0x202A, 0x202E}, {0x2060, 0x2064}, {0x2066, 0x206F}, {0x2071, 0x2071}, {0x207F, 0x207F},
    {0x2090, 0x209C}, {0x20D0, 0x20F0}, {0x2C7C, 0x2C7D}, {0x2CEF, 0x2CF1}, {0x2D6F, 0x2D6F},
    {0x2D7F, 0x2D7F}, {0x2DE0, 0x2DFF}, {0x2E2F, 0x2E2F}, {0x3005, 0x3005}, {0x302A, 0x302D},
    {0x3031, 0x3035}, {0x303B, 0x303B}, {0x3099, 0x309E}, {0x30FC, 0x30FE}, {0xA015, 0xA015},
    {0xA4F8, 0xA4FD}, {0xA60C, 0xA60C}, {0xA66F, 0xA672}, {0xA674, 0xA67D}, {0xA67F, 0xA67F},
    {0xA69C, 0xA69F}, {0xA6F0, 0xA6F1}, {0xA700, 0xA721}, {0xA770, 0xA770}, {0xA788, 0xA78A},
    {0xA7F2, 0xA7F4}, {0xA7F8, 0xA7F9}, {0xA802, 0xA802}, {0xA806, 0xA806}, {0xA80B, 0xA80B},
    {0xA825, 0xA826}, {0xA82C, 0xA82C}, {0xA8C4, 0xA8C5}, {0xA8E0, 0xA8F1}, {0xA8FF, 0xA8FF},
    {0xA926, 0xA92D}, {0xA947, 0xA951}, {0xA980, 0xA982}, {0xA9B3, 0xA9B3}, {0xA9B6, 0xA9B9},
    {0xA9BC, 0xA9BD}, {0xA9CF, 0xA9CF}, {0xA9E5, 0xA9E6}, {0xAA29, 0xAA2E}, {0xAA31, 0xAA32},
    {0xAA35, 0xAA36}, {0xAA43, 0xAA43}, {0xAA4C, 0xAA4C}, {0xAA70, 0xAA70}, {0xAA7C, 0xAA7C},
    {0xAAB0, 0xAAB0}, {0xAAB2, 0xAAB4}, {0xAAB7, 0xAAB8}, {0xAABE, 0xAABF}, {0xAAC1, 0xAAC1},
    {0xAADD, 0xAADD}, {0xAAEC, 0xAAED}, {0xAAF3, 0xAAF4}, {0xAAF6, 0xAAF6}, {0xAB5B, 0xAB5F},
    {0xAB69, 0xAB6B}, {0xABE5, 0xABE5}, {0xABE8, 0xABE8}, {0xABED, 0xABED}, {0xFB1E, 0xFB1E},
    {0xFBB2, 0xFBC2}, {0xFE00, 0xFE0F}, {0xFE13, 0xFE13}, {0xFE20, 0xFE2F}, {0xFE52, 0xFE52},
    {0xFE55, 0xFE55}, {0xFEFF, 0xFEFF}, {0xFF07, 0xFF07}, {0xFF0E, 0xFF0E}, {0xFF1A, 0xFF1A},
    {0xFF3E, 0xFF3E}, {0xFF40, 0xFF40}, {0xFF70, 0xFF70}, {0xFF9E, 0xFF9F}, {0xFFE3, 0xFFE3},
    {0xFFF9, 0xFFFB}, {0x101FD, 0x101FD}, {0x102E0, 0x102E0}, {0x10376, 0x1037A}, {0x10780, 0x10785},
    {0x10787, 0x107B0}, {0x107B2, 0x107BA}, {0x10A01, 0x10A03}, {0x10A05, 0x10A06}, {0x10A0C, 0x10A0F},
    {0x10A38, 0x10A3A}, {0x10A3F, 0x10A3F}, {0x10AE5, 0x10AE6}, {0x10D24, 0x10D27}, {0x10EAB, 0x10EAC},
    {0x10F46, 0x10F50}, {0x10F82, 0x10F85}, {0x11001, 0x11001}, {0x11038, 0x11046}, {0x11070, 0x11070},
    {0x11073, 0x11074}, {0x1107F, 0x11081}, {0x110B3, 0x110B6}, {0x110B9, 0x110BA}, {0x110BD, 0x110BD},
    {0x110C2, 0x110C2}, {0x110CD, 0x110CD}, {0x11100, 0x11102}, {0x11127, 0x1112B}, {0x1112D, 0x11134},
    {0x11173, 0x11173}, {0x11180, 0x11181}, {0x111B6, 0x111BE}, {0x111C9, 0x111CC}, {0x111CF, 0x111CF},
    {0x1122F, 0x11231}, {0x11234, 0x11234}, {0x11236, 0x11237}, {0x1123E, 0x1123E}, {0x112DF, 0x112DF},
    {0x112E3, 0x112EA}, {0x11300, 0x11301}, {0x1133B, 0x1133C}, {0x11340, 0x11340}, {0x11366, 0x1136C},
    {0x11370, 0x11374}, {0x11438, 0x1143F}, {0x11442, 0x11444}, {0x11446, 0x11446}, {0x1145E, 0x1145E},
    {0x114B3, 0x114B8}, {0x114BA, 0x114BA}, {0x114BF, 0x114C0}, {0x114C2, 0x114C3}, {0x115B2, 0x115B5},
    {0x115BC, 0x115BD}, {0x115BF, 0x115C0}, {0x115DC, 0x115DD}, {0x11633, 0x1163A}, {0x1163D, 0x1163D},
    {0x1163F, 0x11640}, {0x116AB, 0x116AB}, {0x116AD, 0x116AD}, {0x116B0, 0x116B5}, {0x116B7, 0x116B7},
    {0x1171D, 0x1171F}, {0x11722, 0x11725}, {0x11727, 0x1172B}, {0x1182F, 0x11837}, {0x11839, 0x1183A},
    {0x1193B, 0x1193C}, {0x1193E, 0x1193E}, {0x11943, 0x11943}, {0x119D4, 0x119D7}, {0x119DA, 0x119DB},
    {0x119E0, 0x119E0}, {0x11A01, 0x11A0A}, {0x11A33, 0x11A38}, {0x11A3B, 0x11A3E}, {0x11A47, 0x11A47},
    {0x11A51, 0x11A56}, {0x11A59, 0x11A5B}, {0x11A8A, 0x11A96}, {0x11A98, 0x11A99}, {0x11C30, 0x11C36},
    {0x11C38, 0x11C3D}, {0x11C3F, 0x11C3F}, {0x11C92, 0x11CA7}, {0x11CAA, 0x11CB0}, {0x11CB2, 0x11CB3},
    {0x11CB5, 0x11CB6}, {0x11D31, 0x11D36}, {0x11D3A, 0x11D3A}, {0x11D3C, 0x11D3D}, {0x11D3F, 0x11D45},
    {0x11D47, 0x11D47}, {0x11D90, 0x11D91}, {0x11D95, 0x11D95}, {0x11D97, 0x11D97}, {0x11EF3, 0x11EF4},
    {0x13430, 0x13438}, {0x16AF0, 0x16AF4}, {0x16B30, 0x16B36}, {0x16B40, 0x16B43}, {0x16F4F, 0x16F4F},
    {0x16F8F, 0x16F9F}, {0x16FE0, 0x16FE1}, {0x16FE3, 0x16FE4}, {0x1AFF0, 0x1AFF3}, {0x1AFF5, 0x1AFFB},
    {0x1AFFD, 0x1AFFE}, {0x1BC9D, 0x1BC9E}, {0x1BCA0, 0x1BCA3}, {0x1CF00, 0x1CF2D}, {0x1CF30, 0x1CF46},
    {0x1D167, 0x1D169}, {0x1D173, 0x1D182}, {0x1D185, 0x1D18B}, {0x1D1AA, 0x1D1AD}, {0x1D242, 0x1D244},
    {0x1DA00, 0x1DA36}, {0x1DA3B, 0x1DA6C}, {0x1DA75, 0x1DA75}, {0x1DA84, 0x1DA84}, {0x1DA9B, 0x1DA9F},
    {0x1DAA1, 0x1DAAF}, {0x1E000, 0x1E006}, {0x1E008, 0x1E018}, {0x1E01B, 0x1E021}, {0x1E023, 0x1E024},
    {0x1E026, 0x1E02A}, {0x1E130, 0x1E13D}, {0x1E2AE, 0x1E2AE}, {0x1E2EC, 0x1E2EF}, {0x1E8D0, 0x1E8D6},
    {0x1E944, 0x1E94B}, {0x1F3FB, 0x1F3FF}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF},
};
// clang-format on

bool in_ranges(std::span<const CodeRange> ranges, char32_t cp) {
  // Finds the first range that starts after `cp`; the one before it is the only range that can
  // hold `cp`. For 0x5B in the cased table that search stops at {0x61, 0x7A}, the step back gives
  // {0x41, 0x5A}, and 0x5B lies past its end, so the answer is false.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), cp,
                             [](char32_t value, const CodeRange& r) { return value < r.first; });
  // With no range starting at or before `cp` there is nothing to step back to, and decrementing
  // begin() would be undefined.
  if (it == ranges.begin()) return false;
  --it;
  return cp <= it->last;
}

bool is_cased(char32_t cp) {
  return in_ranges(kCasedRanges, cp);
}
bool is_case_ignorable(char32_t cp) {
  return in_ranges(kCaseIgnorableRanges, cp);
}

// The simple lower-case mapping of one code point (itself when it has none).
char32_t simple_lower(char32_t cp) {
  // A shortcut for ASCII that skips the search; the first run of the table gives the same answers
  // for A to Z.
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  std::span<const LowerRun> runs(kLowerRuns);
  // The same search as in in_ranges: the last run that starts at or before `cp` is the only one
  // that can map it, which holds only while the runs stay sorted by `start`.
  auto it = std::upper_bound(runs.begin(), runs.end(), cp,
                             [](char32_t value, const LowerRun& r) { return value < r.start; });
  if (it == runs.begin()) return cp;
  --it;
  char32_t offset = cp - it->start;
  // A code point between the strides or past the end of the run has no mapping here. In {0x100,
  // 24, 2, 1}, 0x102 has offset 2 and index 1 and maps to 0x103; 0x103 has an odd offset and
  // stays; 0x130 has index 24, which is one too far, and stays too.
  if (offset % it->stride != 0 || offset / it->stride >= it->count) return cp;
  // Widened to a signed type first, so that a negative delta subtracts instead of wrapping around
  // in unsigned arithmetic.
  return static_cast<char32_t>(static_cast<int64_t>(cp) + it->delta);
}

// One decoded piece of UTF-8 text: a code point, or a single byte that is not well-formed.
struct Unit {
  // Set to 0 for a malformed byte, so `valid` has to be tested before this value is used.
  char32_t cp;
  // Byte position in the source text, from which lower_unicode copies a malformed byte back out as
  // it was.
  size_t offset;
  uint8_t length;
  bool valid;
};

// Length of the well-formed UTF-8 sequence at `i` and its code point; length 0 when the
// bytes there are not well-formed (overlong forms and surrogates included).
std::pair<size_t, char32_t> decode_utf8(std::string_view text, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  // Needs `i` to be inside the text; the bytes after the first are checked against the size below.
  unsigned char b0 = byte(i);
  if (b0 < 0x80) return {1, b0};
  size_t len;
  char32_t cp;
  char32_t min;
  // The high bits of the first byte give the sequence length, and its low bits start the code
  // point. `min` is the smallest value that needs that many bytes, kept for the overlong check at
  // the end.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    // A continuation byte (0x80 to 0xBF) or a byte from 0xF8 up can't start a sequence.
    return {0, 0};
  }
  // A sequence cut off by the end of the text is malformed; this test also keeps the loop below
  // from reading past the view.
  if (i + len > text.size()) return {0, 0};
  for (size_t k = 1; k < len; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return {0, 0};
    // Each continuation byte adds six bits: E2 82 AC starts with 0x2, becomes 0x82 and ends as
    // 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects values that have the right bit pattern but are not allowed: C1 81 decodes to 0x41,
  // which is below 0x80 and so overlong; F5 as first byte leads past 0x10FFFF; and the surrogates
  // D800 to DFFF are not characters.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
  return {len, cp};
}

// Whether the capital sigma at unit `i` ends a word: a cased letter before it and none after
// it, skipping case-ignorable characters on both sides.
bool is_final_sigma(const std::vector<Unit>& units, size_t i) {
  // Walks away from the sigma and answers at the first unit that is not case-ignorable: true when
  // that unit is a cased letter. Reaching the end of the text counts as no letter. The iterators
  // are generic so that one body serves both the backward and the forward walk.
  auto cased_beyond = [&](auto begin, auto end) {
    for (auto it = begin; it != end; ++it) {
      if (it->valid && is_case_ignorable(it->cp)) continue;
      // A malformed byte stops the walk and counts as not cased, so it acts like a word boundary.
      return it->valid && is_cased(it->cp);
    }
    return false;
  };
  // A reverse iterator this far from rbegin() stands on unit i - 1. With 5 units and i = 3 it
  // moves 2 steps, past units 4 and 3, and starts at unit 2; with i = 0 it equals rend() and the
  // walk is empty.
  auto before = units.rbegin() + static_cast<std::ptrdiff_t>(units.size() - i);
  auto after = units.begin() + static_cast<std::ptrdiff_t>(i + 1);
  return cased_beyond(before, units.rend()) && !cased_beyond(after, units.end());
}

// The text without Unicode white space at its end.
std::string_view trim_end(std::string_view text) {
  std::string_view trimmed = trim_unicode(text);
  // An all-white-space text is answered here, because the pointer arithmetic below needs a trimmed
  // view that points into `text`.
  if (trimmed.empty()) return text.substr(0, 0);
  // Only the end of the trimmed view is used, so white space at the front stays. The result is a
  // view into the caller's text and lives no longer than that text.
  return text.substr(0, static_cast<size_t>(trimmed.data() + trimmed.size() - text.data()));
}

// Replaces from left to right without looking again at text it has just inserted. `from` must not
// be empty: an empty search text is found at `pos` each time and the loop would not advance.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (true) {
    size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out += text.substr(pos, hit - pos);
    out += to;
    pos = hit + from.size();
  }
  out += text.substr(pos);
  return out;
}

std::string remove_char(std::string_view text, char c) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text)
    if (ch != c) out += ch;
  return out;
}

// Splits at every "." that is not inside double quotes.
std::vector<std::string_view> split_dots_outside_quotes(std::string_view text) {
  std::vector<std::string_view> parts;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // A doubled quote inside a quoted name flips the state twice and so leaves it unchanged. For
    // "a.b".c the dot between a and b is skipped and the result is the two parts "a.b" and c, with
    // the quotes kept.
    if (text[i] == '"') {
      quoted = !quoted;
    } else if (text[i] == '.' && !quoted) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  // The rest after the last dot is always a part, so even an empty text gives one part, and
  // callers can index the first without a check.
  parts.push_back(text.substr(start));
  return parts;
}

// One part of a qualified type name in double quotes; a part already in quotes stays.
std::string quote_name_part(std::string_view part) {
  if (part.size() >= 2 && part.front() == '"' && part.back() == '"') return std::string(part);
  return fmt::format("\"{}\"", part);
}

// Looked up by the whole spelling with letter case taken into account. A modifier or array suffix
// prevents a match, which is why canonical_type_name takes those off and calls itself on what is
// left.
constexpr std::pair<std::string_view, std::string_view> kTypeAliases[] = {
    {"int", "int4"},
    {"integer", "int4"},
    {"smallint", "int2"},
    {"bigint", "int8"},
    {"real", "float4"},
    {"double precision", "float8"},
    {"boolean", "bool"},
    {"character", "char"},
    {"character varying", "varchar"},
    {"bit varying", "varbit"},
    {"time with time zone", "timetz"},
    {"time without time zone", "time"},
    {"timestamp with time zone", "timestamptz"},
    {"timestamp without time zone", "timestamp"},
};

// Words for complete operator symbols. They are compared with the whole symbol, so "<=" becomes
// lte and never the two single-character words joined, and the order of the entries has no effect.
constexpr std::pair<std::string_view, std::string_view> kOperatorWords[] = {
    {"!", "not"},
    {"#", "hash"},
    {"%", "modulo"},
    {"&", "and"},
    {"*", "times"},
    {"+", "plus"},
    {"-", "minus"},
    {"/", "divide"},
    {"<", "lt"},
    {"=", "eq"},
    {">", "gt"},
    {"?", "exists"},
    {"@", "at"},
    {"^", "power"},
    {"|", "or"},
    {"~", "match"},
    {"<>", "neq"},
    {"!=", "bang_eq"},
    {"<=", "lte"},
    {">=", "gte"},
    {"&&", "overlaps"},
    {"@>", "contains"},
    {"<@", "contained_by"},
    {"||", "concat"},
    {"!~", "not_match"},
    {"~*", "match_ci"},
    {"->", "arrow"},
    {"#>", "path"},
    {"?|", "exists_any"},
    {"?&", "exists_all"},
    {"<<", "shift_left"},
    {">>", "shift_right"},
    {"!~*", "not_match_ci"},
    {"->>", "arrow_text"},
    {"#>>", "path_text"},
};

// Per-character replacements for symbols without a whole-symbol word.
constexpr std::pair<char, std::string_view> kOperatorChars[] = {
    {'+', "_plus_"},  {'-', "_minus_"}, {'*', "_star_"}, {'/', "_slash_"}, {'<', "_lt_"},  {'>', "_gt_"},
    {'=', "_eq_"},    {'!', "_bang_"},  {'@', "_at_"},   {'#', "_hash_"},  {'&', "_amp_"}, {'|', "_pipe_"},
    {'~', "_tilde_"}, {'^', "_caret_"}, {'%', "_pct_"},  {'?', "_q_"},
};

}  // namespace

// ---- Quoting ----------------------------------------------------------------------------------

std::string quote_ident(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    // An embedded double quote is doubled, as SQL requires: a"b becomes "a""b". The name is always
    // quoted, so capitals and reserved words survive.
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// Each part is quoted on its own, so a dot inside a name can't be read as the separator.
std::string qualified_name(std::string_view schema, std::string_view name) {
  return quote_ident(schema) + "." + quote_ident(name);
}

std::string quote_role(std::string_view role) {
  return quote_ident(role);
}

// Doubles single quotes, so it's becomes 'it''s'. Backslashes are copied as they are, which
// PostgreSQL reads back unchanged while standard_conforming_strings is on.
std::string quote_literal(std::string_view value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

// ---- SQL text outside quotes ------------------------------------------------------------------

std::vector<bool> sql_code_mask(std::string_view text) {
  // One flag per byte of the text, so a byte offset from a search can index the mask directly. It
  // starts as all code, and the loop clears the tokens that are quoted or comments.
  std::vector<bool> code(text.size(), true);
  for (SqlCursor cursor(text); !cursor.done();) {
    const Token token = cursor.next();
    if (!token.quoted() && !token.comment()) continue;
    std::fill(code.begin() + static_cast<std::ptrdiff_t>(token.start),
              code.begin() + static_cast<std::ptrdiff_t>(token.end), false);
  }
  return code;
}

// Both the search and the mask refer to the original text, so inserted text is neither searched
// nor able to shift offsets. Replacing a with b in a 'a' a gives b 'a' b.
std::string replace_in_code(std::string_view text, std::string_view from, std::string_view to,
                            bool first_only) {
  // Most calls find nothing to replace; the mask of the quoted parts is made only for a text
  // that holds `from` somewhere.
  if (from.empty() || text.find(from) == std::string_view::npos) return std::string(text);
  const std::vector<bool> code = sql_code_mask(text);
  // Every byte of the match must be code; a match that begins outside a quoted part and runs into
  // it is rejected. The range stays inside the mask because the match itself lies inside the text.
  const auto in_code = [&](size_t at) {
    return std::all_of(code.begin() + static_cast<std::ptrdiff_t>(at),
                       code.begin() + static_cast<std::ptrdiff_t>(at + from.size()),
                       [](bool b) { return b; });
  };
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  // Moves on by one byte rather than by the match length, so that a match which starts inside a
  // rejected one is still found.
  for (size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, hit + 1)) {
    // `pos` is the end of the last replacement, and a hit before it overlaps text already
    // replaced: with aa in aaa, the hit at 1 is dropped after the one at 0 was taken.
    if (hit < pos || !in_code(hit)) continue;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
    // Stops after the first replacement made, not the first match found, so a match inside quotes
    // does not use up the single replacement.
    if (first_only) break;
  }
  out.append(text.substr(pos));
  return out;
}

// ---- Letter case ------------------------------------------------------------------------------

std::string lower_unicode(std::string_view text) {
  // The whole text is decoded before anything is written, because the form of a sigma depends on
  // the characters on both sides of it.
  std::vector<Unit> units;
  units.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto [len, cp] = decode_utf8(text, i);
    if (len == 0) {
      // A malformed byte becomes a unit of its own and decoding resumes at the next byte, so bad
      // input loses nothing and can't stop the loop.
      units.push_back({0, i, 1, false});
      i += 1;
    } else {
      units.push_back({cp, i, static_cast<uint8_t>(len), true});
      i += len;
    }
  }
  std::string out;
  out.reserve(text.size());
  for (size_t u = 0; u < units.size(); ++u) {
    const Unit& unit = units[u];
    if (!unit.valid) {
      out += text[unit.offset];
    } else if (unit.cp == 0x130) {
      // LATIN CAPITAL LETTER I WITH DOT ABOVE lower-cases to i and a combining dot above.
      out += 'i';
      append_utf8(out, 0x307);
    } else if (unit.cp == 0x3A3) {
      // Sigma is the one letter here whose lower case depends on its place: 0x3C2 at the end of a
      // word, 0x3C3 elsewhere. A sigma standing alone has no letter before it and gets 0x3C3. This
      // branch has to come before the table lookup, which would give 0x3C3 every time.
      append_utf8(out, is_final_sigma(units, u) ? 0x3C2 : 0x3C3);
    } else {
      append_utf8(out, simple_lower(unit.cp));
    }
  }
  return out;
}

// ---- Type names and file-name stems -----------------------------------------------------------

std::string canonical_type_name(std::string_view type_name) {
  // Aliases are tried first, since multi-word spellings such as "double precision" must match
  // whole. The later steps peel off one layer each and recurse: "character varying(10)[]" loses
  // "[]", then "(10)", matches as "character varying", and comes back as "varchar(10)[]".
  for (const auto& [spelling, internal] : kTypeAliases)
    if (type_name == spelling) return std::string(internal);

  // Every array level in turn: the element type's name, then the "[]" of each level.
  if (type_name.ends_with("[]")) {
    std::string_view element = type_name;
    while (element.ends_with("[]")) element.remove_suffix(2);
    // The suffix is cut from the original text at the element's length, so all levels are kept:
    // for "int[][]" the element is "int" and the rest is "[][]", giving "int4[][]". The element no
    // longer ends in "[]", so the recursion goes through this branch once.
    return canonical_type_name(element) + std::string(type_name.substr(element.size()));
  }

  std::vector<std::string_view> parts = split_dots_outside_quotes(type_name);
  // A schema-qualified name gets quotes on both parts, so public.mood and "public"."mood" end up
  // with the same spelling. No alias is looked up for the parts.
  if (parts.size() == 2) return quote_name_part(parts[0]) + "." + quote_name_part(parts[1]);
  // More than two parts is not a schema and a type, so the text is returned as it came.
  if (parts.size() > 2) return std::string(type_name);

  size_t open = type_name.find('(');
  if (type_name.ends_with(")") && open != std::string_view::npos) {
    // Trimming lets "numeric (10,2)" find its base name "numeric"; the space before the paren is
    // dropped from the result.
    std::string_view base = trim_end(type_name.substr(0, open));
    // Text that starts with the paren has no base name to look up.
    if (base.empty()) return std::string(type_name);
    return canonical_type_name(base) + std::string(type_name.substr(open));
  }
  return std::string(type_name);
}

// Built-in types are written bare, as in int4, while types from any other schema are qualified and
// quoted.
std::string display_type_name(std::string_view schema, std::string_view name) {
  if (schema == "pg_catalog") return std::string(name);
  return qualified_name(schema, name);
}

std::string type_file_stem(std::string_view type_name) {
  // The order of the replacements matters. The comma with its space has to go before single
  // spaces, or "numeric(10, 2)" would become "numeric(10,_2)" instead of "numeric(10_2)". As a
  // full example, "public"."mood"[] becomes public_mood_array.
  std::string stem = replace_all(type_name, ", ", "_");
  stem = replace_all(stem, " ", "_");
  stem = replace_all(stem, "[]", "_array");
  stem = remove_char(stem, '"');
  return replace_all(stem, ".", "_");
}

std::string operator_symbol_stem(std::string_view symbol) {
  for (const auto& [whole, word] : kOperatorWords)
    if (symbol == whole) return std::string(word);
  // The replacement words hold no special characters, so replacing character by character
  // gives the same text as replacing each character kind over the whole symbol in turn.
  std::string stem;
  // A symbol without a word of its own is spelled out character by character: "<->" becomes
  // "_lt__minus__gt_". A character missing from the table is kept as it is.
  for (char c : symbol) {
    auto it = std::find_if(std::begin(kOperatorChars), std::end(kOperatorChars),
                           [c](const auto& entry) { return entry.first == c; });
    if (it == std::end(kOperatorChars))
      stem += c;
    else
      stem += it->second;
  }
  return stem;
}

// ---- DDL text helpers -------------------------------------------------------------------------

std::string owner_line(std::string_view kind, std::string_view name, std::string_view owner) {
  // No owner means no statement at all, so the result can be appended without a check. Otherwise
  // only the owner is quoted here; `kind` and `name` go in as given, so the caller has to pass a
  // name that is already quoted.
  if (owner.empty()) return {};
  return fmt::format("\nalter {} {} owner to {};\n", kind, name, quote_role(owner));
}

std::string strip_statement_end(std::string_view text) {
  // Trims on both sides of the semicolons: "select 1 ;;" plus a newline first loses the newline,
  // then both semicolons, then the space that stood before them.
  std::string_view rest = trim_end(text);
  while (!rest.empty() && rest.back() == ';') rest.remove_suffix(1);
  return std::string(trim_end(rest));
}

std::string format_option(std::string_view option, std::string_view prefix) {
  // Splits at the first "=" only, so a value may hold more of them. "fillfactor=70" becomes
  // "fillfactor = 70", and an option without "=" is just its name behind the prefix.
  size_t eq = option.find('=');
  if (eq == std::string_view::npos) return fmt::format("{}{}", prefix, option);
  return fmt::format("{}{} = {}", prefix, option.substr(0, eq), option.substr(eq + 1));
}

// Keeps the input order, with table options first. The "toast." prefix is what sets the options of
// the TOAST table apart once both kinds stand in one list.
std::vector<std::string> storage_option_items(const std::vector<std::string>& table_options,
                                              const std::vector<std::string>& toast_options) {
  std::vector<std::string> items;
  items.reserve(table_options.size() + toast_options.size());
  for (const auto& option : table_options) items.push_back(format_option(option, ""));
  for (const auto& option : toast_options) items.push_back(format_option(option, "toast."));
  return items;
}

std::optional<std::string> format_storage_parameters(const std::vector<std::string>& table_options,
                                                     const std::vector<std::string>& toast_options) {
  std::vector<std::string> items = storage_option_items(table_options, toast_options);
  // No options gives nullopt rather than an empty string, so a caller can leave out the whole
  // clause.
  if (items.empty()) return std::nullopt;
  // Sorting by the finished text makes the result independent of the order in which the options
  // were stored. The prefix is part of the key, so "fillfactor = 70" comes before
  // "toast.autovacuum_enabled = false".
  std::stable_sort(items.begin(), items.end());
  return join(items, ", ");
}

std::string lower_head_before_paren(std::string_view text) {
  size_t open = text.find('(');
  if (open == std::string_view::npos) return lower_unicode(text);
  // Only the part before the first paren is lower-cased, and exactly one space is put between the
  // two: "BTREE(Name)" becomes "btree (Name)". Without a paren the whole text is lower-cased and
  // its outer white space stays.
  return fmt::format("{} {}", lower_unicode(trim_unicode(text.substr(0, open))),
                     trim_unicode(text.substr(open)));
}

std::string format_partition_bound(std::string_view text) {
  // The key words stand outside parentheses; the values inside (and any quoted text) keep
  // their letters.
  std::string out;
  // Unsigned, which is fine because the copying branch below is entered for an unquoted ")" only
  // when depth is above zero; a stray ")" outside parentheses is treated as key-word text and
  // never lowers the count.
  size_t depth = 0;
  size_t run = 0;  // start of the key-word text not yet written
  // Lower-cases the pending key words up to `end` and moves `run` there, so no byte is written
  // twice.
  const auto flush = [&](size_t end) {
    out += lower_unicode(text.substr(run, end - run));
    run = end;
  };
  for (size_t i = 0; i < text.size();) {
    // Equals `i` when no quoted part starts here. Checking this first keeps parens inside a quoted
    // value from changing the depth.
    const size_t quoted_end = sql_quoted_part_end(text, i);
    if (quoted_end != i || depth > 0 || text[i] == '(') {
      // At depth 0 there may be key words waiting, and they must be written before the paren or
      // quoted part that follows them. Inside parentheses each byte is copied at once, so nothing
      // is waiting.
      if (depth == 0) flush(i);
      if (quoted_end != i) {
        out += text.substr(i, quoted_end - i);
        i = quoted_end;
      } else {
        if (text[i] == '(') ++depth;
        if (text[i] == ')') --depth;
        out += text[i++];
      }
      // The text up to `i` has just been copied as it was, so the next key-word run starts after
      // it.
      run = i;
      continue;
    }
    ++i;
  }
  // Writes key words after the last paren, or the whole text for a bound such as DEFAULT. When the
  // text ends in ")" the run is empty and this adds nothing.
  flush(text.size());
  constexpr std::string_view kForValues = "for values ";
  // Turns the single space after "for values" into a tab, so "FOR VALUES FROM ('A') TO ('B')"
  // comes out as "for values", a tab, and "from ('A') to ('B')". The test comes after
  // lower-casing, so the letter case of the input makes no difference.
  if (out.starts_with(kForValues)) out[kForValues.size() - 1] = '\t';
  return out;
}

// Drops the cast from a string literal when it names the given type: 'new'::text with type text
// gives 'new'. In every other case the expression comes back unchanged.
std::string strip_redundant_cast(std::string_view expression, std::string_view type_name) {
  const std::string_view e = expression;
  long depth = 0;
  // Overwritten at each cast found, so after the loop it marks the last one outside quotes and
  // brackets. Casts nested in a function call or an array are passed over, because they don't
  // apply to the expression as a whole.
  std::optional<size_t> cast;
  for (size_t i = 0; i < e.size();) {
    if (const size_t end = sql_quoted_part_end(e, i); end != i) {
      i = end;
      continue;
    }
    const char c = e[i];
    if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      --depth;
    } else if (c == ':' && depth == 0 && i + 1 < e.size() && e[i + 1] == ':') {
      cast = i;
      // Steps over both colons, so the second one can't be taken for the start of another cast.
      i += 2;
      continue;
    }
    ++i;
  }
  if (!cast) return std::string(expression);
  // Only a string literal takes its type from the cast alone: any other expression (an array,
  // a function call, another cast) would be read back as something else without it.
  const std::string_view before = e.substr(0, *cast);
  // The quoted part must start at the first byte and have nothing but white space after it. A
  // leading double quote marks a column or other identifier, not a string. For 'a'::text::varchar
  // the last cast leaves 'a'::text in front, which has text after the literal, so the expression
  // is kept whole.
  const bool literal = !before.empty() && before.front() != '"' && sql_quoted_part_end(before, 0) != 0 &&
                       trim_unicode(before.substr(sql_quoted_part_end(before, 0))).empty();
  if (!literal) return std::string(expression);
  // Quotes are removed from both spellings before comparing, so 'x'::public."Mood" matches the
  // type "public"."Mood". Otherwise the spellings must be identical: a cast to character varying
  // does not match varchar and is kept.
  std::string cast_type = remove_char(trim_unicode(e.substr(*cast + 2)), '"');
  if (cast_type == remove_char(type_name, '"')) return std::string(before);
  return std::string(expression);
}

}  // namespace kt
