// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/UniqueName.h"

#include <uuid/uuid.h>

namespace clipvane
{

std::string MakeGuidName()
{
    uuid_t id;
    uuid_generate_random(id);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name;
    name.reserve(2 * sizeof(id));
    // Each of the 16 bytes becomes two digits, high nibble first: byte 0x3A gives "3a", so the
    // name always has 32 characters.
    for (const unsigned char byte : id)
    {
        name.push_back(kDigits[byte >> 4]);
        name.push_back(kDigits[byte & 0x0F]);
    }
    return name;
}

} // namespace clipvane
