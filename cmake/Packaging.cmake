# Install rules and packages.
#
#   cmake --install build --prefix DIR    DIR/bin, DIR/share/man/man1 (the
#                                         pages gzipped) and
#                                         DIR/share/doc/d88cut
#   cd build && cpack                     a .deb on a Debian host (its
#                                         dependencies computed by
#                                         dpkg-shlibdeps), a .zip for a
#                                         Windows build (the manual pages
#                                         as HTML, made by mandoc and
#                                         worded for Windows), a
#                                         .tar.gz for a Mac (README-macos.txt
#                                         on top of the install's folders)
#                                         and elsewhere
#
# Every program of the project is listed once here; its manual page is
# man/<program>.1.
include(GNUInstallDirs)

set(d88cut_programs d88cut)
if(TARGET d88info)
  list(APPEND d88cut_programs d88info)
endif()
list(APPEND d88cut_programs d88conv)
list(APPEND d88cut_programs d88put)
list(APPEND d88cut_programs d88merge)

if(WIN32)
  # A Windows user unpacks a zip and runs the program from that folder: one
  # flat folder with the programs, the documents as text files, and the
  # manual pages as HTML (nothing there reads a manual page itself).
  install(TARGETS ${d88cut_programs} RUNTIME DESTINATION .)
  find_program(D88CUT_MANDOC mandoc)
  if(NOT D88CUT_MANDOC)
    if(D88CUT_REQUIRE_DEPENDENCIES)
      message(FATAL_ERROR "the zip's manuals are made from the manual pages with mandoc "
                          "(Debian: mandoc)")
    endif()
    message(WARNING "mandoc not found (Debian: mandoc): the zip carries no manual")
  endif()
  set(d88cut_manuals)
  set(D88CUT_WINDOWS_MANUAL_LINES "")
  # Each manual links those of the other programs in the zip.
  string(REPLACE ";" "," d88cut_siblings "${d88cut_programs}")
  foreach(program IN LISTS d88cut_programs)
    set(page ${CMAKE_CURRENT_SOURCE_DIR}/man/${program}.1)
    set(html ${CMAKE_CURRENT_BINARY_DIR}/manuals/${program}.html)
    if(D88CUT_MANDOC AND EXISTS ${page})
      add_custom_command(
        OUTPUT ${html}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/manuals
        COMMAND ${CMAKE_COMMAND} -DMANDOC=${D88CUT_MANDOC} -DPAGE=${page} -DOUTPUT=${html}
                -DSIBLINGS=${d88cut_siblings} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/ManualHtml.cmake
        DEPENDS ${page} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/ManualHtml.cmake
        VERBATIM)
      list(APPEND d88cut_manuals ${html})
      # The read-me's list of the folder, its names in a column of 20.
      set(name "${program}.html")
      string(LENGTH "${name}" length)
      math(EXPR padding "20 - ${length}")
      if(padding LESS 1)
        set(padding 1)
      endif()
      string(REPEAT " " ${padding} blanks)
      string(APPEND D88CUT_WINDOWS_MANUAL_LINES
             "  ${name}${blanks}the manual of ${program} (open it in a web browser)\n")
    elseif(D88CUT_MANDOC)
      message(WARNING "man/${program}.1 is missing: the zip carries no manual of ${program}")
    endif()
  endforeach()
  if(d88cut_manuals)
    add_custom_target(windows_manuals ALL DEPENDS ${d88cut_manuals})
    install(FILES ${d88cut_manuals} DESTINATION .)
  endif()
  # The read-me lists what the folder holds: d88info.exe where it was built.
  set(D88CUT_WINDOWS_INFO_LINE "")
  set(D88CUT_WINDOWS_INFO_USE "")
  if(TARGET d88info)
    set(D88CUT_WINDOWS_INFO_LINE "\
  d88info.exe         what a disk-image file holds and what d88cut would get
  d88info.schema.json the JSON Schema of what d88info --json writes
")
    set(D88CUT_WINDOWS_INFO_USE "\
Before or after cutting, d88info shows what the file holds, image by image,
and what d88cut gets of each file: complete, or where its run breaks and how
many of its bytes are zeros (\"d88info.exe --help\" lists its options);
redirected to a file, its report is UTF-8 text:

  C:\\Tools\\d88cut\\d88info.exe C:\\Disks\\set.d88

")
  endif()
  set(D88CUT_WINDOWS_CONV_LINE "\
  d88conv.exe         raw 2D dumps (.2d) to D88 files and back
")
  set(D88CUT_WINDOWS_CONV_USE "\
A raw 2D dump (a .2d file of 327,680 bytes) becomes a D88 file, and a D88
file of 2D disks becomes one dump per image, with d88conv; an image that
does not fit a 2D disk is refused, every place that does not fit named, and
an existing file is kept unless -f is given (\"d88conv.exe --help\"):

  C:\\Tools\\d88cut\\d88conv.exe C:\\Disks\\disk.2d C:\\Disks\\disk.d88

")
  set(D88CUT_WINDOWS_PUT_LINE "\
  d88put.exe          puts edited files back where d88cut took them from
")
  set(D88CUT_WINDOWS_PUT_USE "\
After editing a file that d88cut wrote, d88put puts it back into the sectors
it came from and writes the new disk-image file; the file keeps the name
d88cut gave it and its size (\"d88put.exe --help\" lists its options):

  C:\\Tools\\d88cut\\d88put.exe C:\\Disks\\set.d88 C:\\Disks\\new.d88 PROG OP

")
  set(D88CUT_WINDOWS_MERGE_LINE "\
  d88merge.exe        merges damaged copies of one disk into one sound disk
")
  set(D88CUT_WINDOWS_MERGE_USE "\
Several dumps of one disk, each damaged somewhere else, become one disk
with d88merge: each sector from the copies that read it whole, the bytes
most of them give where they disagree; a line for each disk says which of
its files are whole now (\"d88merge.exe --help\"):

  C:\\Tools\\d88cut\\d88merge.exe C:\\Disks\\diskb.d88 C:\\Disks\\B1.2D C:\\Disks\\B2.D88

")
  # Filled in first, then every line, the filled-in ones too, ends in CR LF.
  configure_file(packaging/README-windows.txt.in README-windows.txt.lf @ONLY)
  configure_file(${CMAKE_CURRENT_BINARY_DIR}/README-windows.txt.lf README-windows.txt @ONLY
                 NEWLINE_STYLE CRLF)
  install(FILES README.md ${CMAKE_CURRENT_BINARY_DIR}/README-windows.txt DESTINATION .)
  # README.md links its further documents as docs/NAME.md.
  install(DIRECTORY docs/ DESTINATION docs FILES_MATCHING PATTERN "*.md")
  if(TARGET d88info)
    # What d88info --json writes, field by field.
    install(FILES info/d88info.schema.json DESTINATION .)
  endif()
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
else()
  install(TARGETS ${d88cut_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # Manual pages and the changelog are installed gzipped, as Debian wants
  # them and every man reader takes them: gzip -9n, so that the archive
  # carries no name and no time stamp and the same sources give the same
  # bytes.
  find_program(D88CUT_GZIP gzip)
  set(d88cut_gzipped)
  function(d88cut_gzip source target)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/gzipped/${target})
    add_custom_command(
      OUTPUT ${output}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/gzipped
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${output}
      COMMAND ${D88CUT_GZIP} -9nf ${output}
      DEPENDS ${source}
      VERBATIM)
    set(d88cut_gzipped ${d88cut_gzipped} ${output}.gz PARENT_SCOPE)
  endfunction()

  foreach(program IN LISTS d88cut_programs)
    set(page ${CMAKE_CURRENT_SOURCE_DIR}/man/${program}.1)
    if(NOT EXISTS ${page})
      message(WARNING "man/${program}.1 is missing: ${program} is installed without a manual page")
    elseif(D88CUT_GZIP)
      d88cut_gzip(${page} ${program}.1)
      install(FILES ${CMAKE_CURRENT_BINARY_DIR}/gzipped/${program}.1.gz
              DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    else()
      install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
  endforeach()

  # The documents: the README, the licence, and in Debian's forms the
  # copyright file (machine-readable, the licence again) and the changelog.
  install(FILES README.md LICENSE packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # README.md links its further documents as docs/NAME.md.
  install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs FILES_MATCHING PATTERN "*.md")
  if(TARGET d88info)
    # What d88info --json writes, field by field; d88info(1) points here.
    install(FILES info/d88info.schema.json DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
  if(D88CUT_GZIP)
    d88cut_gzip(${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog changelog)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/gzipped/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  else()
    message(WARNING "gzip not found: manual pages and changelog are installed uncompressed")
    install(FILES packaging/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
  add_custom_target(gzipped_documents ALL DEPENDS ${d88cut_gzipped})
endif()

set(CPACK_PACKAGE_NAME d88cut)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# A role, not a person: the project has no mail host of its own, and the
# .invalid name (RFC 2606) says so rather than pointing at someone else's.
set(d88cut_maintainer "d88cut maintainers <d88cut@users.noreply.invalid>")
set(CPACK_PACKAGE_VENDOR "the d88cut authors")
set(CPACK_PACKAGE_CONTACT ${d88cut_maintainer})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "cut, inspect, convert and put back the files of a D88 disk set")
# Lines under 80 columns; CPack indents them for the control file.
set(CPACK_PACKAGE_DESCRIPTION "\
d88cut reads a D88 disk-image file (one or more floppy images back to
back), recognises which disk of one particular disk set each image is by
the signature in sector 2 of its first track, and writes that disk's
files, at the fixed places given by built-in tables, byte for byte into
the current directory.

d88info shows what a D88 file holds (images, tracks, sectors and anything
odd about them) and what d88cut would get from it, file by file with the
CRC-32 and SHA-1 of each, as text, as JSON or as an SVG map of the sectors.

d88conv converts raw 2D dumps (.2d) to D88 files and D88 images of 2D
disks back to dumps, losing nothing: an image that does not fit a 2D disk
is refused unless --lossy is given.

d88put writes edited files back into a copy of the disk-image file, into
exactly the sectors d88cut took them from, changing nothing else.

d88merge merges damaged copies of one disk (D88 files and raw dumps alike)
into one sound disk, sector by sector, the bytes most copies give deciding
where they disagree, and says which files are whole.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${CMAKE_CURRENT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${d88cut_maintainer})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
elseif(APPLE)
  # A Mac user unpacks the .tar.gz into one folder named for the
  # architecture (d88cut-0.1.0-macos-arm64), with the install's bin/ and
  # share/ and, on top, the read-me that says how to run or install them.
  set(CPACK_GENERATOR TGZ)
  # A build on a Mac itself may leave the architecture to the machine.
  set(D88CUT_MACOS_ARCH ${CMAKE_OSX_ARCHITECTURES})
  if(NOT D88CUT_MACOS_ARCH)
    set(D88CUT_MACOS_ARCH ${CMAKE_SYSTEM_PROCESSOR})
  endif()
  set(CPACK_SYSTEM_NAME macos-${D88CUT_MACOS_ARCH})
  set(D88CUT_MACOS_INFO_LINE "")
  if(TARGET d88info)
    set(D88CUT_MACOS_INFO_LINE "\
  bin/d88info         what a disk-image file holds and what d88cut would get
")
  endif()
  if(D88CUT_MACOS_ARCH STREQUAL "arm64")
    set(D88CUT_MACOS_MACHINE "a Mac with Apple silicon (arm64: M1 and later)")
  else()
    set(D88CUT_MACOS_MACHINE "a Mac with an Intel processor (x86_64)")
  endif()
  configure_file(packaging/README-macos.txt.in README-macos.txt @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README-macos.txt DESTINATION ${CMAKE_INSTALL_DOCDIR})
  set(D88CUT_MACOS_README ${CMAKE_CURRENT_BINARY_DIR}/README-macos.txt)
  configure_file(packaging/macos-package.cmake.in macos-package.cmake @ONLY)
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_BINARY_DIR}/macos-package.cmake)
  # Stripping after the link would void the signature that zig's linker
  # gives an arm64 program, without which a Mac with Apple silicon does not
  # start it; a Release build carries no debug information to strip.
  set(CPACK_STRIP_FILES OFF)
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
