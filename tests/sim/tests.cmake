mp_add_test(sim_model_test
  SOURCES sim/modem_test.cpp sim/call_test.cpp sim/personality_test.cpp sim/gsm_test.cpp
    sim/line_test.cpp sim/data_test_protocol_test.cpp
  LIBS mp_sim_core
  LABELS sim)

mp_add_test(sim_data_link_test
  SOURCES sim/data_link_line_test.cpp
  LIBS mp_sim_core mp_data_link
  LABELS sim)

mp_add_test(sim_device_test
  SOURCES sim/device_test.cpp
  LIBS mp_sim
  LABELS sim)

# The rest talk to sockets and processes through POSIX calls of their own.
if(WIN32)
  return()
endif()

# Real time on 127.0.0.1, well under a second per case.
mp_add_test(sim_rfc2217_server_test
  SOURCES sim/rfc2217_server_test.cpp
  LIBS mp_sim
  LABELS sim)

# modemsim as a program, started as a child process (real time, a few
# seconds). How fast it stops (ModemsimStop) is a time bound a busy machine
# can miss.
mp_add_test(sim_modemsim_test
  SOURCES sim/modemsim_test.cpp
  LIBS mp_sim
  LABELS sim e2e
  TIME_BOUND_SUITE ModemsimStop)
target_compile_definitions(sim_modemsim_test PRIVATE MP_MODEMSIM_PATH="$<TARGET_FILE:modemsim>")
add_dependencies(sim_modemsim_test modemsim)

# python3-serial's RFC 2217 client against modemsim (real time, about 15 s;
# skipped without python3-serial).
mp_add_test(sim_modemsim_pyserial_test
  SOURCES sim/modemsim_pyserial_test.cpp
  LIBS Threads::Threads
  LABELS sim e2e)
target_compile_definitions(sim_modemsim_pyserial_test PRIVATE
  MP_MODEMSIM_PATH="$<TARGET_FILE:modemsim>"
  MP_PYSERIAL_CLIENT="${CMAKE_CURRENT_SOURCE_DIR}/sim/modemsim_pyserial_client.py")
add_dependencies(sim_modemsim_pyserial_test modemsim)

# Malformed telnet, cut subnegotiations, floods: the model on virtual time,
# the server on 127.0.0.1 (real time, a few seconds in all).
mp_add_test(sim_bad_input_test
  SOURCES sim/bad_input_test.cpp
  LIBS mp_sim
  LABELS sim)
