# SPDX-License-Identifier: GPL-3.0-or-later
# Sanitizer flags apply to everything built here, third-party test code included, so that
# instrumented and uninstrumented code never mix.
if(CLIPVANE_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
elseif(CLIPVANE_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT CLIPVANE_SANITIZE STREQUAL "")
    message(FATAL_ERROR "CLIPVANE_SANITIZE must be empty, 'address' or 'thread'")
endif()
