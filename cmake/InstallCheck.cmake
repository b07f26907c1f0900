# SPDX-License-Identifier: GPL-3.0-or-later
# An install copies nothing unless every file it would copy is there: a build that lacks one
# (only some targets built) stops before the first copy instead of leaving a half-installed
# prefix. Included before any install() rule, so that its check runs first.
#
#   clipvane_install_needs(<file or $<TARGET_FILE:...>>...)  next to the rule that installs them

set(CLIPVANE_INSTALL_CHECK_SCRIPT ${CMAKE_BINARY_DIR}/install-check.cmake)
install(CODE "include(\"${CLIPVANE_INSTALL_CHECK_SCRIPT}\")")

function(clipvane_install_needs)
    set_property(GLOBAL APPEND PROPERTY CLIPVANE_INSTALL_NEEDS ${ARGN})
endfunction()

# Writes the check once every folder has named its files; generator expressions resolve then.
function(clipvane_write_install_check)
    get_property(needed GLOBAL PROPERTY CLIPVANE_INSTALL_NEEDS)
    set(script [=[
set(needed "@needed@")
set(missing "")
foreach(file IN LISTS needed)
    if(NOT EXISTS "${file}")
        string(APPEND missing "\n  ${file}")
    endif()
endforeach()
if(missing)
    message(FATAL_ERROR "Nothing was installed: the build lacks${missing}\n"
        "Build the programs first: cmake --build <build folder> --target clipvane clipvane-cli")
endif()
]=])
    string(CONFIGURE "${script}" script @ONLY)
    file(GENERATE OUTPUT ${CLIPVANE_INSTALL_CHECK_SCRIPT} CONTENT "${script}")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL clipvane_write_install_check)
