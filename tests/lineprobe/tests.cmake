mp_add_test(lineprobe_window_test
  SOURCES lineprobe/window_test.cpp lineprobe/settings_test.cpp lineprobe/fault_test.cpp
          lineprobe/outcome_test.cpp
  LIBS mp_lineprobe mp_sim mp_test_support
  LABELS lineprobe)

mp_add_test(lineprobe_data_link_test
  SOURCES lineprobe/data_link_test.cpp
  LIBS mp_lineprobe mp_sim mp_test_support
  LABELS lineprobe)

mp_add_test(lineprobe_rover_test
  SOURCES lineprobe/rover_verdict_test.cpp lineprobe/rover_test.cpp lineprobe/observer_test.cpp
  LIBS mp_lineprobe mp_sim mp_test_support mp_timeline_core
  LABELS lineprobe)

# The rest start processes and drive ttys through POSIX calls.
if(WIN32)
  return()
endif()

# Real time: lineprobe --batch against modemsim over RFC 2217 on loopback (about 15 s).
mp_add_e2e_test(lineprobe_e2e_test SOURCES lineprobe/e2e_test.cpp PROGRAMS modemsim lineprobe
                LABELS lineprobe TIME_BOUND)

# Real time: a detection and the Rover test by lineprobe --batch against modemsim (about 150 s).
mp_add_e2e_test(lineprobe_rover_e2e_test SOURCES lineprobe/rover_e2e_test.cpp
                PROGRAMS modemsim lineprobe LABELS lineprobe
                TIME_BOUND)

# Real time: the Data Link Test on four modelled lines by lineprobe and through
# our base by linkprobe, a quarter-minute stream each (40 to 60 s a case).
mp_add_e2e_test(lineprobe_data_link_e2e_test SOURCES lineprobe/data_link_e2e_test.cpp
                PROGRAMS modemsim lineprobe linkprobe LABELS lineprobe TIMEOUT 180)

# Real time: ttys and terminal servers failing under the window (a few seconds each).
mp_add_test(lineprobe_device_fault_test SOURCES lineprobe/device_fault_test.cpp
  LIBS mp_lineprobe mp_sim mp_test_support
  LABELS "lineprobe;e2e;faults" TIME_BOUND)
