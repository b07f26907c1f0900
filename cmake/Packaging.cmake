# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package, made by `cpack -G DEB` in a build configured for /usr (scripts/package).
# Its dependencies are the shared libraries the programs link (dpkg-shlibdeps), ffmpeg, which
# the programs run, and Qt's platform plugins, which the window program loads.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME clipvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Clipvane developers")
# Debian's Maintainer field and the changelog's signature need a mail address. Like dch, the
# default names whoever builds the package through DEBFULLNAME and DEBEMAIL; without them, an
# address of the reserved .invalid domain says that none is known.
if(DEFINED ENV{DEBEMAIL})
    string(STRIP "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>" maintainer_default)
else()
    set(maintainer_default "The Clipvane developers <maintainer@clipvane.invalid>")
endif()
set(CLIPVANE_MAINTAINER "${maintainer_default}" CACHE STRING "The Debian package's maintainer")
set(CPACK_PACKAGE_CONTACT "${CLIPVANE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "download manager for short videos")
# CPack puts the summary first and indents these lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Clipvane downloads TikTok videos from their page addresses, video IDs or a
page's source, with many connections at once. It joins pieces or separate
video and audio with ffmpeg, names each file after the video's title and
keeps a download list that survives restarts.

The package holds the window program, clipvane, and the command-line
program, clipvane-cli.")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(CLIPVANE_HOMEPAGE)
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${CLIPVANE_HOMEPAGE}")
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ffmpeg")
if(CLIPVANE_GUI)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", qt6-qpa-plugins")
endif()
# Titles are often full of emoji, which a fresh system shows as boxes without such a font.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

# Debian's changelog, dated with the release date, compressed as the policy asks: gzip -9n, with
# no time stamp, so that two builds give the same bytes.
string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" release_date "${CLIPVANE_RELEASE_DATE}")
set(year ${CMAKE_MATCH_1})
set(day_text ${CMAKE_MATCH_3})
math(EXPR month "${CMAKE_MATCH_2}")
math(EXPR day "${CMAKE_MATCH_3}")
# Zeller's congruence: 0 is Saturday.
if(month LESS 3)
    math(EXPR zeller_month "${month} + 12")
    math(EXPR zeller_year "${year} - 1")
else()
    set(zeller_month ${month})
    set(zeller_year ${year})
endif()
math(EXPR weekday "(${day} + (13 * (${zeller_month} + 1)) / 5 + ${zeller_year} + ${zeller_year} / 4 - ${zeller_year} / 100 + ${zeller_year} / 400) % 7")
set(weekday_names "Sat;Sun;Mon;Tue;Wed;Thu;Fri")
list(GET weekday_names ${weekday} weekday_name)
set(month_names "Jan;Feb;Mar;Apr;May;Jun;Jul;Aug;Sep;Oct;Nov;Dec")
math(EXPR month_index "${month} - 1")
list(GET month_names ${month_index} month_name)
set(CLIPVANE_CHANGELOG_DATE "${weekday_name}, ${day_text} ${month_name} ${year} 12:00:00 +0000")
configure_file(${PROJECT_SOURCE_DIR}/resources/changelog.Debian.in
    ${CMAKE_BINARY_DIR}/generated/debian/changelog.Debian @ONLY)
execute_process(COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/generated/debian/changelog.Debian
    OUTPUT_FILE ${CMAKE_BINARY_DIR}/generated/debian/changelog.Debian.gz
    RESULT_VARIABLE gzip_result)
if(NOT gzip_result EQUAL 0)
    message(FATAL_ERROR "gzip cannot compress the Debian changelog: ${gzip_result}")
endif()
install(FILES ${CMAKE_BINARY_DIR}/generated/debian/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/clipvane)
clipvane_install_needs(${CMAKE_BINARY_DIR}/generated/debian/changelog.Debian.gz)

include(CPack)
