// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ProductInfo.h"

#include <cstdlib>

namespace clipvane
{

std::string UpdateDescriptionUrl()
{
    if (const char* overridden = std::getenv("CLIPVANE_UPDATE_URL"); overridden != nullptr)
    {
        // Only an unset variable falls through, so a set but empty value returns "".
        return overridden;
    }
    return CLIPVANE_DEFAULT_UPDATE_URL;
}

} // namespace clipvane
