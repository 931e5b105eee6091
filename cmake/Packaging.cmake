# Installation and the Debian package: the three programs, the simulator, a
# desktop entry and an icon for each program.
#
#   cmake --install build/release --prefix /usr/local
#   (cd build/release && cpack)   ->  modemprobe_<version>_<arch>.deb
#
# Included at the end of the top-level CMakeLists.txt, after every target.
include(GNUInstallDirs)

set(MP_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR}/../packaging)

# A program being built elsewhere may not exist yet in this tree.
foreach(program lineprobe answerprobe callprobe)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${MP_PACKAGING_DIR}/${program}.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${MP_PACKAGING_DIR}/icons/${program}.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  endif()
endforeach()
if(TARGET modemprobe-timeline)
  install(TARGETS modemprobe-timeline RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET modemsim)
  install(TARGETS modemsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME modemprobe)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "modemprobe project")
set(CPACK_PACKAGE_CONTACT "modemprobe project <maintainers@modemprobe.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "qualify a dial-up modem over a serial port")
set(CPACK_PACKAGE_DESCRIPTION
    "Three desktop programs that qualify a dial-up modem, or a mobile phone used as a\n"
    "modem, with Hayes AT commands: lineprobe (Modem Tester, the calling side),\n"
    "answerprobe (Modem Answer, the answering side) and callprobe (Modem Dial, the\n"
    "calling partner). modemsim simulates modems on a telephone exchange and serves\n"
    "them as RFC 2217 ports.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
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
