# Program tests of the Modem Dial on the virtual clock.
mp_add_test(callprobe_dial_test SOURCES callprobe/dial_test.cpp
  LIBS mp_callprobe mp_sim mp_test_support LABELS callprobe)

# Real time: callprobe --batch against modemsim, stopped while it dials (a few seconds).
mp_add_e2e_test(callprobe_dial_e2e_test SOURCES callprobe/dial_e2e_test.cpp
                PROGRAMS modemsim callprobe LABELS callprobe)
