# Windows only: the COM port transport under Wine, and the programs under
# Wine against the Linux build's modemsim.
if(NOT WIN32)
  return()
endif()

# Wine's COM9 on a pseudo-terminal, driven by a peer that answers like a modem
# (the prefix is made by scripts/wine-prefix.sh). Real time, a few seconds.
add_executable(platform_comport_win_test windows/comport_test.cpp)
target_link_libraries(platform_comport_win_test PRIVATE mp_platform GTest::gtest GTest::gtest_main
                                                        mp_warnings)
add_test(NAME WindowsComPort.UnderWine
         COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/windows/comport_peer.py ${MP_WINE64}
                 ${MP_WINEPREFIX} $<TARGET_FILE:platform_comport_win_test>)
set_tests_properties(WindowsComPort.UnderWine PROPERTIES LABELS "platform;wine" TIMEOUT 300)
