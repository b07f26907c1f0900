// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a page with HTML5 media elements, found from an address and pasted.
#include "sources/Html5MediaScanner.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    const clipvane::CHtml5MediaScanner scanner;
    for (const auto& [phrase, type] :
         {std::pair<std::string, int>{"https://www.example.com/a/b", 20},
          std::pair<std::string, int>{std::string(page), 40}})
    {
        clipvane::CSearchResult result;
        clipvane::CMediaSourceSearch search(clipvane::CSearchRequest{phrase, type}, result,
                                            nullptr);
        scanner.Scan(search, page);
    }
    return 0;
}
