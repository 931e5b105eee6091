# Installation and the Debian package: the four programs, the simulator and
# the timeline tool; a desktop entry, an icon and AppStream metadata for each
# program; a manual page and bash completion for each of the six; the
# copyright file and the changelog.
#
#   cmake --install build/release --prefix /usr/local
#   (cd build/release && cpack)   ->  modemprobe_<version>_<arch>.deb
#
# Included at the end of the top-level CMakeLists.txt, after every target.
include(GNUInstallDirs)

set(MP_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR}/../packaging)

# A program being built elsewhere may not exist yet in this tree.
foreach(program lineprobe answerprobe callprobe linkprobe)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${MP_PACKAGING_DIR}/${program}.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${MP_PACKAGING_DIR}/icons/${program}.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    install(FILES ${MP_PACKAGING_DIR}/metainfo/org.modemprobe.${program}.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  endif()
endforeach()
if(TARGET modemprobe-timeline)
  install(TARGETS modemprobe-timeline RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET modemsim)
  install(TARGETS modemsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The six programs that have a manual page and bash completion.
set(MP_COMMANDS lineprobe answerprobe callprobe linkprobe modemsim modemprobe-timeline)
set(MP_DESKTOP_PROGRAMS lineprobe answerprobe callprobe linkprobe)

# The Linux side only: the Windows packages are made by
# scripts/package-windows.sh.
if(NOT WIN32)
  # Debian wants the changelog and the manual pages compressed, with no time
  # stamp in the gzip header (-n) so that a rebuild gives the same bytes.
  set(MP_GENERATED_DOCS ${CMAKE_BINARY_DIR}/packaging)
  file(MAKE_DIRECTORY ${MP_GENERATED_DOCS}/man)
  add_custom_command(
    OUTPUT ${MP_GENERATED_DOCS}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${MP_PACKAGING_DIR}/debian/changelog ${MP_GENERATED_DOCS}
    COMMAND gzip -9nf ${MP_GENERATED_DOCS}/changelog
    DEPENDS ${MP_PACKAGING_DIR}/debian/changelog
    VERBATIM)
  set(MP_GENERATED_FILES ${MP_GENERATED_DOCS}/changelog.gz)

  # The manual pages are made from each program's own --help and --version
  # at build time, so they cannot drift from the options; packaging/man adds
  # the sections --help does not hold (exit status, port errors, files,
  # environment). Each program runs with no display.
  find_program(MP_HELP2MAN help2man)
  if(NOT MP_HELP2MAN)
    message(WARNING "help2man not found (Debian package help2man): the manual pages are "
                    "neither built nor installed, and the Debian package would lack them")
  endif()
  foreach(program ${MP_COMMANDS})
    if(NOT TARGET ${program} OR NOT MP_HELP2MAN)
      continue()
    endif()
    set(includes --include=${MP_PACKAGING_DIR}/man/${program}.h2m)
    set(include_files ${MP_PACKAGING_DIR}/man/${program}.h2m)
    if(program IN_LIST MP_DESKTOP_PROGRAMS)
      list(APPEND includes --include=${MP_PACKAGING_DIR}/man/desktop-programs.h2m)
      list(APPEND include_files ${MP_PACKAGING_DIR}/man/desktop-programs.h2m)
    endif()
    # SEE ALSO names the other five pages, never the page itself.
    set(see_also "[SEE ALSO]\n")
    set(others ${MP_COMMANDS})
    list(REMOVE_ITEM others ${program})
    list(LENGTH others count)
    set(index 0)
    foreach(other ${others})
      math(EXPR index "${index} + 1")
      string(REPLACE "-" "\\-" other_roff ${other})
      if(index LESS count)
        string(APPEND see_also ".BR ${other_roff} (1),\n")
      else()
        string(APPEND see_also ".BR ${other_roff} (1)\n")
      endif()
    endforeach()
    set(see_also_file ${MP_GENERATED_DOCS}/man/${program}.see-also.h2m)
    file(CONFIGURE OUTPUT ${see_also_file} CONTENT "${see_also}" @ONLY)
    list(APPEND includes --include=${see_also_file})
    list(APPEND include_files ${see_also_file})
    set(page ${MP_GENERATED_DOCS}/man/${program}.1)
    add_custom_command(
      OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
              --unset=QT_QPA_PLATFORM --unset=MODEMPROBE_TRACE
              ${MP_HELP2MAN} --no-info --section=1 ${includes} --output=${page}
              $<TARGET_FILE:${program}>
      COMMAND gzip -9nf ${page}
      DEPENDS ${program} ${include_files}
      COMMENT "Manual page of ${program}"
      VERBATIM)
    list(APPEND MP_GENERATED_FILES ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
  add_custom_target(mp_package_docs ALL DEPENDS ${MP_GENERATED_FILES})

  # One script serves all six; bash-completion loads it by the command's name.
  foreach(program ${MP_COMMANDS})
    if(TARGET ${program})
      install(FILES ${MP_PACKAGING_DIR}/bash-completion/modemprobe
              DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
    endif()
  endforeach()
  install(FILES ${MP_PACKAGING_DIR}/debian/copyright ${MP_GENERATED_DOCS}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# What the package carries beyond the programs: the completion, the manual
# pages, the desktop entries and the AppStream metadata.
if(MP_BUILD_TESTS AND NOT WIN32)
  set(mp_command_dirs)
  set(mp_command_files)
  foreach(program ${MP_COMMANDS})
    if(TARGET ${program})
      list(APPEND mp_command_dirs $<TARGET_FILE_DIR:${program}>)
      list(APPEND mp_command_files $<TARGET_FILE:${program}>)
    endif()
  endforeach()
  add_test(NAME packaging_completion
           COMMAND bash ${MP_PACKAGING_DIR}/tests/completion_test.sh
                   ${MP_PACKAGING_DIR}/bash-completion/modemprobe ${mp_command_dirs})
  if(MP_HELP2MAN)
    add_test(NAME packaging_manpages COMMAND bash ${MP_PACKAGING_DIR}/tests/manpages_test.sh
                                             ${MP_GENERATED_DOCS}/man ${mp_command_files})
  endif()
  if(MP_HELP2MAN)
    # The desktop programs' examples, in the documents and the pages.
    set(mp_desktop_files)
    foreach(program ${MP_DESKTOP_PROGRAMS})
      if(TARGET ${program})
        list(APPEND mp_desktop_files $<TARGET_FILE:${program}>)
      endif()
    endforeach()
    file(GLOB mp_markdown ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/*.md
         ${CMAKE_SOURCE_DIR}/sim/README.md)
    add_test(NAME packaging_example_actions
             COMMAND bash ${MP_PACKAGING_DIR}/tests/example_actions_test.sh ${MP_GENERATED_DOCS}/man
                     ${mp_desktop_files} -- ${mp_markdown})
    set_tests_properties(packaging_example_actions PROPERTIES LABELS packaging)
  endif()
  add_test(NAME packaging_metadata COMMAND bash ${MP_PACKAGING_DIR}/tests/metadata_test.sh
                                           ${MP_PACKAGING_DIR} ${PROJECT_VERSION})
  set_tests_properties(packaging_completion packaging_metadata PROPERTIES LABELS packaging)
  if(MP_HELP2MAN)
    set_tests_properties(packaging_manpages PROPERTIES LABELS packaging)
  endif()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME modemprobe)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "modemprobe project")
set(CPACK_PACKAGE_CONTACT "modemprobe project <maintainers@modemprobe.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "qualify a dial-up modem over a serial port")
# The extended description is a plain text file: written into a CMake list,
# a semicolon of it would be taken for a list separator and lost.
file(READ ${MP_PACKAGING_DIR}/debian/description CPACK_PACKAGE_DESCRIPTION)
string(STRIP "${CPACK_PACKAGE_DESCRIPTION}" CPACK_PACKAGE_DESCRIPTION)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                                       ${MP_PACKAGING_DIR}/debian/description)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# The library dependencies (Qt among them) come from the binaries themselves.
find_program(MP_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(MP_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  message(STATUS "dpkg-shlibdeps not found: the .deb will list no dependencies")
endif()

include(CPack)
