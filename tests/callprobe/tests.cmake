# Program tests of the Modem Dial on the virtual clock.
mp_add_test(callprobe_dial_test SOURCES callprobe/dial_test.cpp
  LIBS mp_callprobe mp_sim mp_test_support LABELS callprobe)

# The rest start processes through POSIX calls.
if(WIN32)
  return()
endif()

# Real time: callprobe --batch against modemsim, stopped while it dials (a few seconds).
mp_add_e2e_test(callprobe_dial_e2e_test SOURCES callprobe/dial_e2e_test.cpp
                PROGRAMS modemsim callprobe LABELS callprobe)

# Real time: callprobe --batch runs the Phone Check on modemsim's gsm-pin module, the PIN from a
# file (a few seconds).
mp_add_e2e_test(callprobe_phone_check_e2e_test SOURCES callprobe/phone_check_e2e_test.cpp
                PROGRAMS modemsim callprobe LABELS callprobe phone)
