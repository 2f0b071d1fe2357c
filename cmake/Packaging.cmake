# Install rules and packages.
#
#   cmake --install build --prefix DIR    DIR/bin, DIR/share/man/man1 and
#                                         DIR/share/doc/d88cut
#   cd build && cpack                     a .deb on a Debian host (its
#                                         dependencies computed by
#                                         dpkg-shlibdeps), a .zip for a
#                                         Windows build, a .tar.gz elsewhere
#
# Every program of the project is listed once here; its manual page is
# man/<program>.1.
include(GNUInstallDirs)

set(d88cut_programs d88cut)
if(TARGET d88info)
  list(APPEND d88cut_programs d88info)
endif()

if(WIN32)
  # A Windows user unpacks a zip and runs the program from that folder: one
  # flat folder with the programs and the documents as text files, and no
  # manual pages, which nothing there reads.
  install(TARGETS ${d88cut_programs} RUNTIME DESTINATION .)
  configure_file(packaging/README-windows.txt.in README-windows.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES README.md ${CMAKE_CURRENT_BINARY_DIR}/README-windows.txt DESTINATION .)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
else()
  install(TARGETS ${d88cut_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  foreach(program IN LISTS d88cut_programs)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/man/${program}.1)
      install(FILES man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    else()
      message(WARNING "man/${program}.1 is missing: ${program} is installed without a manual page")
    endif()
  endforeach()
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME d88cut)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the d88cut authors")
set(CPACK_PACKAGE_CONTACT "the d88cut authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "cuts the files of one disk set out of D88 floppy disk images")
set(CPACK_PACKAGE_DESCRIPTION
    "d88cut reads a D88 disk-image file, recognises which disk of one particular \
disk set each image in it is by the signature in sector 2 of its first track, \
and writes that disk's files, byte for byte, into the current directory.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${CMAKE_CURRENT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the d88cut authors")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  # dpkg-shlibdeps (dpkg-dev) computes the package's dependencies and needs
  # `file` to find the programs; without them a .deb would claim none.
  find_program(D88CUT_DPKG_SHLIBDEPS dpkg-shlibdeps)
  find_program(D88CUT_FILE file)
  if(D88CUT_DPKG_SHLIBDEPS AND D88CUT_FILE)
    set(CPACK_GENERATOR DEB)
  else()
    set(CPACK_GENERATOR TGZ)
  endif()
endif()

include(CPack)
