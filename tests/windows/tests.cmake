# Windows only: the COM port transport under Wine, and the programs under
# Wine against the Linux build's modemsim.
if(NOT WIN32)
  return()
endif()

# Wine's COM9 on a pseudo-terminal, driven by a peer that answers like a modem
# (the prefix is made by scripts/wine-prefix.sh). Real time, a few seconds.
# Every test here runs through cmake/wine-run.py (MP_WINE_RUN), as the
# discovered ones do: it tells Wine's own deaths apart.
add_executable(platform_comport_win_test windows/comport_test.cpp)
target_link_libraries(platform_comport_win_test PRIVATE mp_platform GTest::gtest GTest::gtest_main
                                                        mp_warnings)
add_test(NAME WindowsComPort.UnderWine
         COMMAND ${MP_WINE_RUN} python3 ${CMAKE_CURRENT_SOURCE_DIR}/windows/comport_peer.py
                 ${MP_WINE64} ${MP_WINEPREFIX} $<TARGET_FILE:platform_comport_win_test>)
mp_wine_test_limits(mp_limits 300)
set_tests_properties(WindowsComPort.UnderWine PROPERTIES LABELS "platform;wine" ${mp_limits})

# Real time: the Windows programs under Wine against the Linux build's
# modemsim over RFC 2217 print what the Linux programs print (a minute or two).
set(MP_HOST_BUILD_DIR ${CMAKE_SOURCE_DIR}/build/debug
    CACHE PATH "A Linux build of this tree, for the end-to-end runs under Wine")
set(mp_wine_e2e ${MP_WINE_RUN} python3 ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_e2e.py
                ${MP_WINE64} ${MP_WINEPREFIX} ${MP_HOST_BUILD_DIR}/sim/modemsim)
add_test(NAME WineEndToEnd.LineprobeSavingSettings
         COMMAND ${mp_wine_e2e} ${MP_HOST_BUILD_DIR}/src/lineprobe/lineprobe
                 $<TARGET_FILE:lineprobe> --batch Detect/19200 "Saving Settings Test")
add_test(NAME WineEndToEnd.CallprobeDial
         COMMAND ${mp_wine_e2e} ${MP_HOST_BUILD_DIR}/src/callprobe/callprobe
                 $<TARGET_FILE:callprobe> --batch --phone 1-555-555-0100 Dial)
mp_wine_test_limits(mp_limits 400)
set_tests_properties(WineEndToEnd.LineprobeSavingSettings WineEndToEnd.CallprobeDial
                     PROPERTIES LABELS "wine;e2e" ${mp_limits})

# The window tests have a Wine prefix of their own: Wine draws every window
# of a prefix on the display its first program found, and the other tests
# run without one (made by scripts/wine-prefix.sh as the other one).
set(MP_WINEPREFIX_WINDOW ${CMAKE_BINARY_DIR}/wine-window)

# Real time: the window under Wine on a virtual X display, driven from the
# keyboard (half a minute). Needs Xvfb and xdotool (scripts/deps.sh).
add_test(NAME WineWindow.DetectAndSaveReportFromTheKeyboard
         COMMAND ${MP_WINE_RUN} python3 ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_window.py
                 ${MP_WINE64} ${MP_WINEPREFIX_WINDOW} ${MP_HOST_BUILD_DIR}/sim/modemsim
                 $<TARGET_FILE:lineprobe>)
# Esc during a Rover dial and once its call is up, with a modem that ignores
# DTR: the window stays, the call ends (under a minute).
add_test(NAME WineWindow.EscStopsARoverTestAndHangsUp
         COMMAND ${MP_WINE_RUN} python3 ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_window_stop.py
                 ${MP_WINE64} ${MP_WINEPREFIX_WINDOW} ${MP_HOST_BUILD_DIR}/sim/modemsim
                 $<TARGET_FILE:lineprobe>)
mp_wine_test_limits(mp_limits 300)
set_tests_properties(WineWindow.DetectAndSaveReportFromTheKeyboard
                     WineWindow.EscStopsARoverTestAndHangsUp
                     PROPERTIES LABELS "wine;e2e;window" ${mp_limits} RESOURCE_LOCK wine_window)

# The Win32 window back end under Wine on a virtual X display (xvfb-run):
# the window, its menus, log and status bar, the boxes, the clipboard. Real
# time, a few seconds.
add_executable(classlib_win32_test windows/win32_backend_test.cpp)
target_link_libraries(classlib_win32_test PRIVATE mp_classlib_win GTest::gtest GTest::gtest_main
                                                  mp_warnings comctl32 gdi32 user32)
# It first waits for a server of the prefix still ending, as wine_window.py
# does.
get_filename_component(mp_wine_dir ${MP_WINE64} DIRECTORY)
add_test(NAME Win32Backend.UnderWineOnXvfb
         COMMAND ${MP_WINE_RUN} ${CMAKE_COMMAND} -E env WINEPREFIX=${MP_WINEPREFIX_WINDOW}
                 WINEDEBUG=-all sh -c "\"$1\" -w && exec xvfb-run -a \"$2\" \"$3\"" sh
                 ${mp_wine_dir}/wineserver ${MP_WINE64} $<TARGET_FILE:classlib_win32_test>)
mp_wine_test_limits(mp_limits 300)
set_tests_properties(Win32Backend.UnderWineOnXvfb PROPERTIES LABELS "classlib;wine;window"
                                                             ${mp_limits} RESOURCE_LOCK wine_window)
