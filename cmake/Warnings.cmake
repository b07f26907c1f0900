# SPDX-License-Identifier: GPL-3.0-or-later
# Warnings every project target compiles with; CI turns them into errors.
function(clipvane_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
        -Woverloaded-virtual -Wconversion -Wsign-conversion
        -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough -Wmisleading-indentation)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE
            -Wduplicated-cond -Wduplicated-branches -Wlogical-op -Wuseless-cast)
        # GCC 12 at -O2 reports std::string's own inlined copies as overlapping (GCC bug
        # 105329), on nearly every file; the warning says nothing about our code there.
        if(CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12 AND
           CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
            target_compile_options(${target} PRIVATE -Wno-restrict)
        endif()
    endif()
    if(CLIPVANE_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
