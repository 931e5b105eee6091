# Virtual clock: the programs against modemsim's "spandsp" personality, the
# paths that the iaxmodem runs below take in real time.
mp_add_test(iaxmodem_sim_test SOURCES iaxmodem/sim_test.cpp
  LIBS mp_lineprobe mp_answerprobe mp_callprobe mp_sim mp_test_support
  LABELS "iaxmodem;lineprobe;answerprobe;callprobe")

if(WIN32)  # iaxmodem is a Linux program; the runs start it through POSIX calls
  return()
endif()

# Real time: the three programs against iaxmodem (Debian's software fax modem,
# AT interpreter from spandsp), which the tests start themselves. The modem
# that is called listens on IAX's port 4569: one such test at a time.
# Not mp_add_test: the cases share UDP port 4569 and the callprobe run waits
# its 90 s, so they carry a lock and a longer time limit.
add_executable(iaxmodem_e2e_test iaxmodem/e2e_test.cpp)
target_link_libraries(iaxmodem_e2e_test PRIVATE GTest::gtest GTest::gtest_main mp_warnings Threads::Threads)
target_compile_definitions(iaxmodem_e2e_test PRIVATE
  MP_LINEPROBE="$<TARGET_FILE:lineprobe>" MP_ANSWERPROBE="$<TARGET_FILE:answerprobe>"
  MP_CALLPROBE="$<TARGET_FILE:callprobe>")
add_dependencies(iaxmodem_e2e_test lineprobe answerprobe callprobe)
gtest_discover_tests(iaxmodem_e2e_test NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60
                     DISCOVERY_MODE ${MP_DISCOVERY_MODE}
                     PROPERTIES LABELS "e2e,iaxmodem" TIMEOUT 400 RESOURCE_LOCK iax2_port_4569)
