# SPDX-License-Identifier: MIT
# Install rules and packages for the programs, manual pages and documents
# named in the top CMakeLists.txt (MORVELIN_PROGRAMS, MORVELIN_MANUAL_PAGES,
# MORVELIN_DOCUMENTS).  Three layouts come out of the same rules:
#   cmake --install  bin/PROGRAM, share/man/manN/PAGE,
#                    share/doc/morvelin/ with the documents
#   cpack -G DEB     the same under /usr, with the pages and documents
#                    compressed, the licence as a DEP-5 copyright file and a
#                    Debian changelog (packaging/debian-layout.cmake.in)
#   cpack -G ZIP     (Windows build) morvelin-VERSION-win64/ holding
#                    PROGRAM.exe, the documents and each page as PAGE.html
# It makes binary packages only: no Debian source package, no installer for
# Windows.  Included after the programs are defined: the Debian layout step
# must run after the install rules above.

include(GNUInstallDirs)

if(WIN32)
  # A zip for Windows users: everything side by side in one folder.
  set(program_dir .)
  set(document_dir .)
else()
  set(program_dir ${CMAKE_INSTALL_BINDIR})
  set(document_dir ${CMAKE_INSTALL_DOCDIR})
endif()
install(TARGETS ${MORVELIN_PROGRAMS} RUNTIME DESTINATION ${program_dir})
install(FILES ${MORVELIN_DOCUMENTS} DESTINATION ${document_dir})

# The manual pages.  Their date is SOURCE_DATE_EPOCH's when that is set
# (CMake's TIMESTAMP honours it), so that builds are reproducible.  Windows
# has no man(1): there each page is rendered as HTML by mandoc.
string(TIMESTAMP MAN_DATE "%Y-%m-%d" UTC)
if(WIN32)
  find_program(MANDOC mandoc REQUIRED)
endif()
set(html_pages)
foreach(page IN LISTS MORVELIN_MANUAL_PAGES)
  set(page_file ${CMAKE_CURRENT_BINARY_DIR}/${page})
  configure_file(docs/${page}.in ${page_file} @ONLY)
  if(WIN32)
    add_custom_command(OUTPUT ${page_file}.html
                       COMMAND ${CMAKE_COMMAND} -DMANDOC=${MANDOC} -DPAGE=${page_file} -DHTML=${page_file}.html
                               -P ${CMAKE_CURRENT_SOURCE_DIR}/packaging/render-page.cmake
                       DEPENDS ${page_file} ${CMAKE_CURRENT_SOURCE_DIR}/packaging/render-page.cmake
                       COMMENT "Rendering ${page} as HTML")
    list(APPEND html_pages ${page_file}.html)
  else()
    string(REGEX MATCH "[^.]+$" section ${page})
    install(FILES ${page_file} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endif()
endforeach()
if(WIN32)
  add_custom_target(html-pages ALL DEPENDS ${html_pages})
  install(FILES ${html_pages} DESTINATION ${document_dir})
endif()

# The Debian package's maintainer: whoever builds a package to distribute
# sets it; the default is a placeholder.
set(MORVELIN_MAINTAINER_PLACEHOLDER "MORVELIN developers <morvelin@example.org>")
set(MORVELIN_MAINTAINER "${MORVELIN_MAINTAINER_PLACEHOLDER}" CACHE STRING
    "Maintainer field and changelog signature of the Debian package (the default is a placeholder)")
if(NOT WIN32 AND MORVELIN_MAINTAINER STREQUAL MORVELIN_MAINTAINER_PLACEHOLDER)
  message(STATUS "Debian package maintainer: the placeholder ${MORVELIN_MAINTAINER_PLACEHOLDER}; "
                 "set -DMORVELIN_MAINTAINER=\"Name <address>\" for a package you distribute")
endif()

# The Debian copyright file is LICENSE in DEP-5 form (where the MIT licence is
# called Expat): the copyright line and the licence text, indented, with an
# indented dot for each blank line.
file(READ LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" copyright_line "${licence}")
set(MORVELIN_COPYRIGHT "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*\n\n(Permission is hereby granted)" "\\1" licence_text "${licence}")
string(STRIP "${licence_text}" licence_text)
string(REPLACE "\n\n" "\n.\n" licence_text "${licence_text}")
string(REPLACE "\n" "\n " licence_text "${licence_text}")
set(MORVELIN_LICENCE_TEXT " ${licence_text}")
set(debian_dir ${CMAKE_CURRENT_BINARY_DIR}/debian)
configure_file(packaging/copyright.in ${debian_dir}/copyright @ONLY)
configure_file(packaging/changelog.in ${debian_dir}/changelog @ONLY)
configure_file(packaging/debian-layout.cmake.in ${debian_dir}/layout.cmake @ONLY)
install(SCRIPT ${debian_dir}/layout.cmake)

set(CPACK_PACKAGE_NAME morvelin)
set(CPACK_PACKAGE_VENDOR "The MORVELIN developers")
set(CPACK_PACKAGE_CONTACT "${MORVELIN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "restores CP/M compressed files, LBR libraries, ARC and ZIP archives")
set(CPACK_PACKAGE_DESCRIPTION "MORVELIN restores the compressed files of CP/M systems: CP/M LZH files
(an LZSS sliding-window coder whose symbols carry an adaptive Huffman
code, both position codings; names such as FILE.DYC or FILE.TYT),
squeezed files (FILE.DQC), crunched files (FILE.DZC), the LBR libraries
where most such files live, ARC and ARK archives (entries stored,
packed, squeezed, crunched and squashed) and the ZIP archives of MS-DOS
(entries stored, shrunk, reduced, imploded and deflated), also when one
holds another.
Each file is restored byte for byte under the name stored inside it.
Damaged or truncated files get one clear message; the input is never
modified. morvelin restores CP/M LZH files one at a time, padded to whole
128-byte CP/M records or typed on standard output; morvelin-unpack opens
libraries and archives and restores many files per run, with list, test,
standard-output and output-folder modes.")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/packaging/cpack-project-config.cmake)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MORVELIN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
if(WIN32)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()
include(CPack)
