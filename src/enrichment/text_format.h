// Text helpers shared by the SNMP and WMI results: white-space trimming and
// fixed-notation numbers.
#pragma once

#include <string>
#include <string_view>

namespace calvora {

// Removes leading and trailing white space: ASCII white space and the Unicode
// space characters (U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000) written in UTF-8. Bytes inside are kept as they are.
std::string_view trimEspaces(std::string_view s);

// `value` in fixed notation with `decimals` digits after "." : the nearest
// such text to the exact binary value, an exact half going to the even digit,
// the same on every platform. Not-finite values give "".
std::string ecritureFixe(double value, int decimals);

} // namespace calvora
