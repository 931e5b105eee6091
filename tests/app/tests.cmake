if(NOT WIN32)  # ttys, files and folders through POSIX calls
mp_add_test(app_batch_test SOURCES app/batch_test.cpp LIBS mp_app mp_serial LABELS "app;lineprobe")
mp_add_test(app_power_cycle_test SOURCES app/power_cycle_test.cpp LIBS mp_app mp_forms mp_serial LABELS "app;lineprobe")
mp_add_test(app_batch_box_test SOURCES app/batch_box_test.cpp LIBS mp_app mp_lineprobe LABELS "app;lineprobe")
mp_add_test(app_ports_test SOURCES app/ports_test.cpp LIBS mp_app mp_modem mp_sim LABELS "app;ports")
mp_add_test(app_result_test SOURCES app/result_test.cpp LIBS mp_app mp_lineprobe mp_sim LABELS "app;lineprobe")
mp_add_test(app_progress_test SOURCES app/progress_test.cpp LIBS mp_app mp_callprobe mp_sim LABELS "app;callprobe")
mp_add_test(app_pin_secrecy_test SOURCES app/pin_secrecy_test.cpp LIBS mp_app mp_callprobe mp_sim LABELS "app;callprobe;phone")
mp_add_test(app_informational_test SOURCES app/informational_test.cpp LIBS mp_app mp_answerprobe mp_sim LABELS "app;answerprobe")

# Real time: the Saving Settings test with --power-cycle-command against modemsim (about 20 s).
mp_add_e2e_test(app_power_cycle_e2e_test SOURCES app/power_cycle_e2e_test.cpp
                PROGRAMS modemsim lineprobe LABELS app
                DEFINES MP_MODEMSIM_CTL="${CMAKE_SOURCE_DIR}/scripts/modemsim-ctl.sh")
endif()
