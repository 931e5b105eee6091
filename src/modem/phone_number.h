// What may be dialled: the number goes into the modem's command line after
// "ATDT ", so a character outside a dial string (a CR above all) would end
// that command and let the rest of the number run as commands of its own.
#pragma once

#include <string>
#include <string_view>

namespace modem {

/// The characters a dial string may hold: digits, the tones A to D, the dial
/// modifiers "*#+,;!@$^>" and W P T R L S (letters in either case, as modems
/// take them), and the blank, "-", "(", ")" and "." that people write
/// numbers with. The "=" of "S=n" is allowed only after an S.
bool IsDialCharacter(char c);
/// An empty text when `number` can be dialled (an empty number can), else
/// why not, naming the first character that cannot, escaped when it is not
/// printable.
std::string PhoneNumberError(std::string_view number);

}  // namespace modem
